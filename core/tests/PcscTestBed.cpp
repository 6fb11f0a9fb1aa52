/*
 * Runs a private pcscd with the vpcd driver so tests can put a virtual card into a reader and take
 * it out. The constructor makes a service folder and writes a reader configuration that points
 * vpcd at a free loopback port. It then points PCSCLITE_CSOCK_NAME at the folder's socket, starts
 * pcscd and waits for the socket and then for an answering service; any failure leaves its reason
 * in m_problem. InsertCard connects to the driver's port as the card and answers vpcd messages on
 * m_card's thread, and RemoveCard closes that connection; both wait for the reader to report the
 * new state.
 */
#include "core/tests/PcscTestBed.h"
#include "testing/TimeLimits.h"

#include <PCSC/winscard.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so pcscd inherits this process's environment, PCSCLITE_CSOCK_NAME
// included.
extern char** environ;

namespace {

const char* const VPCD_DRIVER = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
const char* const FRIENDLY_NAME = "Kestrova Test Reader";
const char kSocketName[] = "/pcscd.comm";
constexpr int START_TIMEOUT_MS = testing_support::HangLimit(std::chrono::milliseconds(15000)).count();
constexpr DWORD CARD_TIMEOUT_MS = START_TIMEOUT_MS;

// vpcd's one-byte controls from the reader to the card.
constexpr unsigned char VPCD_POWER_OFF = 0;
constexpr unsigned char VPCD_POWER_ON = 1;
constexpr unsigned char VPCD_RESET = 2;
constexpr unsigned char VPCD_GET_ATR = 4;

// Binding port 0 on loopback lets the kernel choose a free port, which getsockname reads back. The
// socket is then closed so vpcd can bind the same port; 0 is returned when either call fails.
int FreeLocalPort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// recv may return fewer bytes than asked, so the loop goes on until count bytes arrive. It fails
// on end of stream or an error.
bool ReadExactly(int fd, unsigned char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t n = recv(fd, bytes, count, 0);
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// vpcd frames each message with a two-byte big-endian length: {0x6D, 0x00} goes out as 00 02 6D
// 00. MSG_NOSIGNAL turns a closed peer into an error return rather than SIGPIPE.
bool SendMessage(int fd, const std::vector<unsigned char>& message)
{
    std::vector<unsigned char> framed = {static_cast<unsigned char>(message.size() >> 8),
                                         static_cast<unsigned char>(message.size() & 0xFF)};
    framed.insert(framed.end(), message.begin(), message.end());
    return send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(framed.size());
}

}  // namespace

CPcscTestBed& CPcscTestBed::Shared()
{
    // Built once on the first call and torn down at process exit.
    static CPcscTestBed bed;
    // The service outlives the test that started it; each test's environment is its own.
    if (!bed.m_directory.empty())
        setenv("PCSCLITE_CSOCK_NAME", (bed.m_directory + kSocketName).c_str(), 1);
    return bed;
}

CPcscTestBed::CPcscTestBed()
{
    if (!std::filesystem::exists(VPCD_DRIVER)) {
        m_problem = "vsmartcard-vpcd is not installed";
        return;
    }
    // The service's socket is named by its path, which a socket address holds only up to its
    // size: a runtime folder too deep for it gives way to /tmp.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(runtime ? runtime : "/tmp") + "/pcscd-XXXXXX";
    // The >= leaves room for the terminating null: the folder, its six-character suffix and
    // "/pcscd.comm" must together be shorter than sun_path.
    if (pattern.size() + std::strlen(kSocketName) >= sizeof(sockaddr_un::sun_path))
        pattern = "/tmp/pcscd-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        m_problem = "cannot create the service folder";
        return;
    }
    m_directory = pattern;
    m_port = FreeLocalPort();
    m_readerName = std::string(FRIENDLY_NAME) + " 00 00";
    std::filesystem::create_directories(m_directory + "/conf");
    std::ofstream(m_directory + "/conf/vpcd") << "FRIENDLYNAME \"" << FRIENDLY_NAME << "\"\n"
                                              << "DEVICENAME /dev/null:" << m_port << "\n"
                                              << "LIBPATH " << VPCD_DRIVER << "\n"
                                              << "CHANNELID " << m_port << "\n";
    setenv("PCSCLITE_CSOCK_NAME", (m_directory + kSocketName).c_str(), 1);
    // When pcscd does not start, the reason given is the whole of its log, which holds its
    // standard output and error.
    if (!StartService() || !WaitForSocket())
        m_problem = "pcscd did not start: " + std::string(std::istreambuf_iterator<char>(
                                                  std::ifstream(m_directory + "/pcscd.log").rdbuf()), {});
}

CPcscTestBed::~CPcscTestBed()
{
    // The card thread is stopped before the service it talks to.
    RemoveCard();
    if (m_service > 0) {
        kill(m_service, SIGTERM);
        int status = 0;
        waitpid(m_service, &status, 0);
    }
    unsetenv("PCSCLITE_CSOCK_NAME");
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

bool CPcscTestBed::StartService()
{
    // pcscd always puts its socket in /run/pcscd: give it a /run of its own whose pcscd
    // folder is our service folder, where this process finds the socket.
    const std::string script = "mount -t tmpfs tmpfs /run && mkdir /run/pcscd && mount --bind \"$1\" /run/pcscd && "
                               "exec pcscd --foreground --config \"$2\"";
    const std::string conf = m_directory + "/conf";
    const std::string log = m_directory + "/pcscd.log";
    // Without root, a user namespace of its own gives the service the right to mount.
    std::vector<const char*> argv = {"unshare", "--mount", "--propagation", "private"};
    // As root the user namespace is not needed, and only a private mount namespace is made.
    if (geteuid() != 0)
        argv.insert(argv.end(), {"--user", "--map-root-user"});
    argv.insert(argv.end(), {"sh", "-c", script.c_str(), "sh", m_directory.c_str(), conf.c_str(), nullptr});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = posix_spawnp(&m_service, "unshare", &actions, nullptr, const_cast<char* const*>(argv.data()),
                                environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 keeps the destructor from signalling or waiting for a process that never started.
    if (rc != 0)
        m_service = -1;
    return rc == 0;
}

bool CPcscTestBed::WaitForSocket()
{
    const std::string socketPath = m_directory + kSocketName;
    // A create event in the folder wakes the loop early, and the 200 ms poll limit rechecks the
    // socket and the service even without one. The read drains queued events so the next poll
    // blocks again.
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, m_directory.c_str(), IN_CREATE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    bool ready = std::filesystem::exists(socketPath);
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        pollfd events = {watch, POLLIN, 0};
        if (poll(&events, 1, 200) > 0) {
            char buffer[4096];
            if (read(watch, buffer, sizeof buffer) < 0)
                break;
        }
        ready = std::filesystem::exists(socketPath);
        int status = 0;
        // A service that exits before making its socket ends the wait and is reaped here.
        if (!ready && waitpid(m_service, &status, WNOHANG) == m_service) {
            m_service = -1;
            break;
        }
    }
    close(watch);
    return ready && WaitForService(deadline);
}

// The socket appears a moment before the service answers on it.
bool CPcscTestBed::WaitForService(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        SCARDCONTEXT context = 0;
        // Retried every 50 ms until a context can be made or the deadline shared with the socket
        // wait passes.
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS) {
            SCardReleaseContext(context);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool CPcscTestBed::WaitForCardState(bool present)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE reader{};
    reader.szReader = m_readerName.c_str();
    // UNAWARE makes the first call report the reader's present state at once.
    reader.dwCurrentState = SCARD_STATE_UNAWARE;
    bool reached = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CARD_TIMEOUT_MS);
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        const LONG status = SCardGetStatusChange(context, CARD_TIMEOUT_MS, &reader, 1);
        // A busy service may answer before it has listed the reader whose driver already
        // took our connection.
        if (status == SCARD_E_UNKNOWN_READER) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (status != SCARD_S_SUCCESS)
            break;
        reached = ((reader.dwEventState & SCARD_STATE_PRESENT) != 0) == present;
        // The reported state, without the changed flag, becomes the known state, so the next call
        // waits for a real change.
        reader.dwCurrentState = reader.dwEventState & ~SCARD_STATE_CHANGED;
    }
    SCardReleaseContext(context);
    return reached;
}

bool CPcscTestBed::InsertCard(const std::vector<unsigned char>& atr)
{
    // Only one card at a time: any earlier one is removed first.
    RemoveCard();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The driver opens its port while pcscd loads it, a moment after the service starts.
    int connection = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    while (connection < 0 && std::chrono::steady_clock::now() < deadline) {
        connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Refused connects are retried every 50 ms, each with a new socket, until the driver
        // listens or the deadline passes.
        if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(connection);
            connection = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (connection < 0)
        return false;
    m_cardSocket = connection;
    m_card = std::thread(&CPcscTestBed::ServeCard, this, connection, atr);
    return WaitForCardState(true);
}

void CPcscTestBed::RemoveCard()
{
    if (!m_card.joinable())
        return;
    // shutdown makes the thread's blocked recv return 0, so ReadExactly fails and ServeCard
    // returns. Only after the join is the descriptor closed.
    shutdown(m_cardSocket, SHUT_RDWR);
    m_card.join();
    close(m_cardSocket);
    m_cardSocket = -1;
    WaitForCardState(false);
}

void CPcscTestBed::ServeCard(int connection, std::vector<unsigned char> atr)
{
    for (;;) {
        unsigned char header[2];
        if (!ReadExactly(connection, header, sizeof header))
            return;
        // The length comes from the big-endian header: bytes 00 01 give a one-byte message.
        std::vector<unsigned char> message((header[0] << 8) | header[1]);
        if (!ReadExactly(connection, message.data(), message.size()))
            return;
        // One-byte messages are vpcd controls, and only VPCD_GET_ATR gets an answer, the card's
        // ATR. Messages of any other length, zero included, get the two-byte reply below.
        if (message.size() == 1) {
            switch (message[0]) {
            case VPCD_GET_ATR:
                if (!SendMessage(connection, atr))
                    return;
                break;
            case VPCD_POWER_OFF:
            case VPCD_POWER_ON:
            case VPCD_RESET:
            default:
                break;
            }
        } else if (!SendMessage(connection, {0x6D, 0x00})) {  // no command is known to this card
            return;
        }
    }
}
