/*
 * Tests for a certificate store on disk: the order of entries, lookup by SHA-1 and by issuer,
 * refusal of bad input and bad store names, recovery after a writer is killed, limits on property
 * size, removal of leftover temporaries, key containers and private-key export, provider-backed
 * stores, and refusal to follow another user's links. The base fixture makes RSA keys and
 * certificates with the openssl tool under HOME and reads their DER back as bytes. RootOnlyStores
 * runs only as root. It fills a private config folder with the administrator's stores and takes a
 * snapshot of it. It then points XDG_CONFIG_HOME at a home owned by another uid, where symlinks
 * are planted as that uid. Each test then checks that operations through those links fail with the
 * link refusal and that the snapshot is unchanged.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/CertError.h"
#include "platform/CertKeys.h"
#include "platform/CertStore.h"
#include "platform/CertStoreProvider.h"
#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "testing/OtherAccounts.h"
#include "testing/TempRoots.h"

using namespace platform;

namespace {

// Keys and certificates made by the openssl tool in the test's temporary home.
class CertStoreTest : public ::testing::Test {
protected:
    // Every certificate, key and PKCS#8 file of a test goes into HOME/certs. The folder is created
    // here so that openssl can write into it from the first call.
    CertStoreTest() : m_folder(std::string(std::getenv("HOME")) + "/certs")
    {
        std::filesystem::create_directories(m_folder);
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    void Run(const std::string& command) const
    {
        // The command's output is discarded. A non-zero exit fails with the command text attached,
        // so the failing openssl step can be seen.
        ASSERT_EQ(testing_support::RunCommand(command + " >/dev/null 2>&1"), 0) << command;
    }

    // <name>.der signed by issuer (self-signed when empty), with the key <name>.key.
    CertBytes Make(const std::string& name, const std::string& issuer = "", int bits = 1024)
    {
        // The key size set here later decides the length of an exported private-key blob. The
        // 1024-bit case gives 596 bytes.
        Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " +
            Path(name + ".key"));
        // Reading -config /dev/null keeps any system openssl configuration out. The subject CN is
        // the name itself, so an issuer lookup can match it by name, and the certificate is
        // written as DER.
        std::string command = "openssl req -x509 -new -config /dev/null -days 30 -key " + Path(name + ".key") +
                              " -subj '/CN=" + name + "' -outform DER -out " + Path(name + ".der");
        // With an issuer, that issuer's DER is first written out as PEM beside it. The PEM and the
        // issuer's key are passed so that openssl signs with the issuer instead of self-signing.
        if (!issuer.empty()) {
            Run("openssl x509 -inform DER -in " + Path(issuer + ".der") + " -out " + Path(issuer + ".pem"));
            command += " -CA " + Path(issuer + ".pem") + " -CAkey " + Path(issuer + ".key");
        }
        Run(command);
        return Read(name + ".der");
    }

    // Each char of the file's text becomes one byte, so the DER's binary content comes back as it
    // was written.
    CertBytes Read(const std::string& name) const
    {
        const std::string text = testing_support::ReadTextFile(Path(name));
        return CertBytes(text.begin(), text.end());
    }

    // The openssl key is converted to unencrypted PKCS#8 DER, which is the form passed to
    // CreateKeyContainer in these tests.
    CertBytes Pkcs8(const std::string& name)
    {
        Run("openssl pkcs8 -topk8 -nocrypt -in " + Path(name + ".key") + " -outform DER -out " + Path(name + ".p8"));
        return Read(name + ".p8");
    }

    // The friendly name is stored as its raw characters, without a terminator, so Names can turn
    // it back into the same text.
    static CertPropertyMap WithName(const std::string& name)
    {
        return {{kCertPropFriendlyName, CertBytes(name.begin(), name.end())}};
    }

    std::string m_folder;
};

// The store's name of a certificate's files.
std::string ToHexText(const CertBytes& bytes)
{
    // Each byte gives two upper-case hex digits, high nibble first, so 0x3A becomes "3A". A
    // 20-byte SHA-1 gives 40 characters, and adding ".der" or ".props" makes the 44- and
    // 46-character names checked below.
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes)
        text += std::string{digits[byte >> 4], digits[byte & 15]};
    return text;
}

// The friendly names are joined in Enumerate order, each followed by ';', with "?" where there is
// no name. An empty store gives "".
std::string Names(const CCertStore& store)
{
    std::string names;
    for (const CertContextPtr& context : store.Enumerate()) {
        CertBytes name;
        names += context->GetProperty(kCertPropFriendlyName, name) ? std::string(name.begin(), name.end()) : "?";
        names += ";";
    }
    return names;
}

}  // namespace

TEST_F(CertStoreTest, AddKeepsTheOrderOfAdditionAndReplaceKeepsThePlace)
{
    const CertBytes a = Make("a"), b = Make("b"), c = Make("c");
    auto store = CCertStore::OpenSystem("MY");
    ASSERT_TRUE(store);
    // The entries are added in c, a, b order, so the expected "c;a;b;" shows the order of addition
    // rather than any sorting by name or hash.
    ASSERT_TRUE(store->Add(c, WithName("c"), false));
    ASSERT_TRUE(store->Add(a, WithName("a"), false));
    ASSERT_TRUE(store->Add(b, WithName("b"), false));
    EXPECT_EQ(Names(*store), "c;a;b;");

    // Without replace the first stays; with replace the new properties win in the old place.
    ASSERT_TRUE(store->Add(a, WithName("a2"), false));
    EXPECT_EQ(Names(*store), "c;a;b;");
    ASSERT_TRUE(store->Add(a, WithName("a3"), true));
    // A freshly opened store is read here, so the replaced name and its kept position are shown to
    // be on disk and not only in this object.
    EXPECT_EQ(Names(*CCertStore::OpenSystem("MY")), "c;a3;b;");
}

TEST_F(CertStoreTest, FindsBySha1ComputedFromTheDer)
{
    const CertBytes a = Make("a");
    auto store = CCertStore::OpenSystem("CA");
    ASSERT_TRUE(store);
    // A hash property given by a caller is never believed.
    CertPropertyMap lying = {{kCertPropSha1Hash, CertBytes(20, 0x11)}};
    // A SHA-1 of twenty 0x11 bytes is passed as the hash property. The checks below show that the
    // store keeps the hash it computes from the DER instead.
    const CertContextPtr added = store->Add(a, lying, false);
    ASSERT_TRUE(added);
    CertBytes hash;
    ASSERT_TRUE(added->GetProperty(kCertPropSha1Hash, hash));
    EXPECT_NE(hash, CertBytes(20, 0x11));
    EXPECT_TRUE(store->FindBySha1(hash));
    // With the added context as the second argument the lookup finds nothing, even though that
    // hash is in the store.
    EXPECT_FALSE(store->FindBySha1(hash, added.get()));
    // The error is cleared first, so the NotFound checked afterwards must come from this failed
    // lookup.
    SetLastCertError(0);
    EXPECT_FALSE(store->FindBySha1(CertBytes(20, 0x11)));
    EXPECT_EQ(GetLastCertError(), kCertErrorNotFound);
}

TEST_F(CertStoreTest, IssuerLookupMatchesNamesAndSkipsSelfIssued)
{
    // "user" is signed by "root", so user's issuer name equals root's subject. Only root is added
    // to the store.
    const CertBytes root = Make("root"), user = Make("user", "root");
    auto store = CCertStore::OpenSystem("ROOT");
    ASSERT_TRUE(store->Add(root, {}, false));
    // These contexts are built directly and never added, so FindIssuer works only from their
    // encoded names.
    const CCertContext userContext(user, {}, 0);
    const CCertContext rootContext(root, {}, 0);
    const CertContextPtr issuer = store->FindIssuer(userContext);
    ASSERT_TRUE(issuer);
    EXPECT_EQ(issuer->GetEncoded(), root);
    // Root's issuer is its own subject, and it is in the store, yet no issuer is returned for it.
    EXPECT_FALSE(store->FindIssuer(rootContext));
}

TEST_F(CertStoreTest, RefusesWhatIsNotACertificateAndOddStoreNames)
{
    auto store = CCertStore::OpenSystem("MY");
    SetLastCertError(0);
    // A short byte string that is not a certificate is refused, and the error is set to
    // BadEncoding.
    EXPECT_FALSE(store->Add(CertBytes{0x30, 0x03, 0x02, 0x01, 0x01}, {}, false));
    EXPECT_EQ(GetLastCertError(), kCertErrorBadEncoding);
    // Each name is refused: empty, a parent step at the front, a parent step at the end, and a
    // space.
    for (const char* name : {"", "../MY", "MY/..", "a b"})
        EXPECT_FALSE(CCertStore::OpenSystem(name)) << name;
}

TEST_F(CertStoreTest, AWriterKilledMidWayLeavesTheStoreReadable)
{
    std::vector<CertBytes> certificates;
    for (const char* name : {"k1", "k2", "k3", "k4"})
        certificates.push_back(Make(name));
    auto store = CCertStore::OpenSystem("MY");
    ASSERT_TRUE(store->Add(certificates[0], WithName("first"), false));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child adds with replace forever, cycling through the four certificates with a new name
    // each round. After round 20 it writes one byte to the pipe and keeps going, so it never exits
    // on its own.
    const pid_t writer = fork();
    if (writer == 0) {
        auto own = CCertStore::OpenSystem("MY");
        for (unsigned round = 0;; ++round) {
            own->Add(certificates[round % certificates.size()], WithName("w" + std::to_string(round)), true);
            if (round == 20)
                (void)!write(ready[1], "x", 1);
        }
    }
    char byte = 0;
    // The parent waits until at least 21 adds are done, then kills the child at whatever point of
    // a write it has reached.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    const auto reread = CCertStore::OpenSystem("MY");
    const std::vector<CertContextPtr> all = reread->Enumerate();
    // All four certificates were added by round 3, so exactly four valid entries must be read,
    // whatever write was cut short.
    ASSERT_EQ(all.size(), certificates.size());
    for (const CertContextPtr& context : all)
        EXPECT_TRUE(context->IsValid());
    // Only the lock and the 44- or 46-character entry files may remain, so no temporary of the
    // killed write is listed.
    for (const auto& entry : std::filesystem::directory_iterator(UserRoot() + "/certstores/MY")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == ".lock" || name.size() == 44 || name.size() == 46) << name << " left behind";
    }
    // The store takes further writes after the crash.
    EXPECT_TRUE(reread->Add(certificates[1], WithName("after"), true));
}

// The hex of a large property is read in one pass (a 1 MB property took seconds per read when
// every byte re-measured the rest of the text); damaged values are dropped, and properties
// beyond the store's limit are neither written nor read.
TEST_F(CertStoreTest, LargePropertiesAreReadWholeAndOversizeOnesRefused)
{
    const CertBytes a = Make("a"), b = Make("b");
    auto store = CCertStore::OpenSystem("MY");
    const CertContextPtr added = store->Add(a, WithName("a"), false);
    ASSERT_TRUE(added);
    // The 1 MiB value has the pattern i*7 truncated to a byte, so a wrong or shifted byte anywhere
    // breaks the comparison.
    CertBytes large(size_t{1} << 20);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(store->SetProperty(*added, 1000, large));
    // The value is read back through Enumerate three times, and each time it must equal the whole
    // 1 MiB.
    for (int read = 0; read < 3; ++read) {
        const std::vector<CertContextPtr> all = store->Enumerate();
        ASSERT_EQ(all.size(), 1u);
        CertBytes value;
        ASSERT_TRUE(all[0]->GetProperty(1000, value));
        EXPECT_TRUE(value == large);
    }

    SetLastCertError(0);
    // A 3 MiB value is over the store's limit. SetProperty refuses it with InvalidParameter.
    EXPECT_FALSE(store->SetProperty(*added, 1001, CertBytes(size_t{3} << 20, 0xAB)));
    EXPECT_EQ(GetLastCertError(), kCertErrorInvalidParameter);
    // Add refuses the same oversize property, and the refused certificate b is not stored either.
    EXPECT_FALSE(store->Add(b, {{1001, CertBytes(size_t{3} << 20, 0xAB)}}, false));
    EXPECT_EQ(store->Enumerate().size(), 1u);

    const std::string base = UserRoot() + "/certstores/MY/" + ToHexText(added->GetSha1());
    // The file is written by hand as "order=" followed by lines of id=hex. Only 11=6162 is
    // well-formed. The other lines hold a non-hex digit, an odd number of digits, a sign, or an
    // "x", so each of them is dropped.
    testing_support::WriteTextFile(base + ".props", "order=1\n11=6162\n12=6G62\n13=616\n14=+1\n15=0x\n");
    CertPropertyMap expected = {{11, CertBytes{'a', 'b'}}};
    CertPropertyMap properties = store->Enumerate().at(0)->GetProperties();
    // The store adds the SHA-1 property by itself. It is erased here so that only the values from
    // the file are compared.
    properties.erase(kCertPropSha1Hash);
    EXPECT_EQ(properties, expected);
    // Five Mi 'A' hex digits decode to 2.5 MiB, which is beyond the limit on read. The property is
    // dropped, but the entry is still listed.
    testing_support::WriteTextFile(base + ".props", "order=1\n11=" + std::string(size_t{5} << 20, 'A') + "\n");
    const std::vector<CertContextPtr> all = store->Enumerate();
    ASSERT_EQ(all.size(), 1u);
    CertBytes value;
    EXPECT_FALSE(all[0]->GetProperty(11, value));
}

// What a writer killed between its writes left is removed when the store is next opened,
// unless another process holds the store's lock at that moment; other files stay, a person's
// copies named like temporaries among them.
TEST_F(CertStoreTest, OpeningTheStoreRemovesWhatAKilledWriterLeft)
{
    const CertBytes a = Make("a");
    ASSERT_TRUE(CCertStore::OpenSystem("MY")->Add(a, WithName("a"), false));
    const std::string folder = UserRoot() + "/certstores/MY/";
    const std::string kept = ToHexText(CCertContext(a, {}, 0).GetSha1());
    // Forty 'B's form a valid hex name for which no certificate exists.
    const std::string orphan(40, 'B');
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    };
    const std::set<std::string> present = names();
    // Each child opens an AtomicFile for a target name, writes to it, and kills itself before
    // committing, which leaves one temporary behind. If the open or write fails it exits with 1
    // instead, and then the WIFSIGNALED check fails.
    for (const std::string& file : {kept + ".der", kept + ".props", orphan + ".der"}) {
        const pid_t writer = fork();
        if (writer == 0) {
            AtomicFile temporary;
            if (temporary.Open(folder + file, kPrivateFileMode) && temporary.Write("left", 4))
                raise(SIGKILL);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    const std::set<std::string> all = names();
    std::set<std::string> left;
    std::set_difference(all.begin(), all.end(), present.begin(), present.end(), std::inserter(left, left.end()));
    // Exactly three new files must appear, one temporary per killed writer.
    ASSERT_EQ(left.size(), 3u);
    // A .props with no matching .der is also expected to be removed by the clean-up.
    left.insert(orphan + ".props");
    // These are the store's own files plus names that only resemble temporaries, such as a
    // different prefix, suffix or stem. The clean-up must leave each of them in place.
    const std::vector<std::string> others = {kept + ".der",
                                             kept + ".props",
                                             "notes.txt",
                                             orphan + ".der.",
                                             "tmp" + orphan + ".props.tmp1",
                                             kept + ".der.tmp4242",
                                             kept + ".props.Q1w2E3",
                                             kept + ".der.backup",
                                             kept + ".der.tmp-before",
                                             kept + ".props.tmp-copy01",
                                             orphan + ".der.x1Y2z3"};
    testing_support::WriteTextFile(folder + orphan + ".props", "left");
    // Only missing names are created, so the kept certificate's real .der and .props keep their
    // content.
    for (const std::string& name : others) {
        if (!std::filesystem::exists(folder + name))
            testing_support::WriteTextFile(folder + name, "mine");
    }
    {
        // The lock is held through this process's own descriptor. The store's open below still
        // succeeds while the lock is held, and it must leave every leftover in place.
        const FileDescriptor held = LockFile(folder + ".lock", 0600, LOCK_EX);
        ASSERT_TRUE(held);
        ASSERT_TRUE(CCertStore::OpenSystem("MY"));
        for (const std::string& name : left)
            EXPECT_TRUE(std::filesystem::exists(folder + name)) << name << " removed under another's lock";
    }
    // With the lock released at the end of the scope, a new open removes all four leftovers.
    const auto store = CCertStore::OpenSystem("MY");
    for (const std::string& name : left)
        EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(std::filesystem::exists(folder + name)) << name;
    EXPECT_EQ(Names(*store), "a;");
}

TEST_F(CertStoreTest, KeyContainersArePrivateFilesAndExportNeedsTheRightKey)
{
    const CertBytes a = Make("a", "", 1024), b = Make("b", "", 1024);
    // The first container is created. The same name a second time, and a name that leaves the keys
    // folder, are each refused.
    ASSERT_TRUE(CreateKeyContainer("a-key", Pkcs8("a")));
    EXPECT_FALSE(CreateKeyContainer("a-key", Pkcs8("a")));
    EXPECT_FALSE(CreateKeyContainer("../escape", Pkcs8("a")));
    struct stat status {};
    ASSERT_EQ(stat((UserRoot() + "/certstores/keys/a-key.p8").c_str(), &status), 0);
    // The key file must be readable by its owner only, and the folder must be enterable by its
    // owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((UserRoot() + "/certstores/keys").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // This builds the provider-info property for a container name, with the exportable flag taken
    // from the caller.
    const auto info = [](const std::string& container, bool exportable) {
        return CertPropertyMap{{kCertPropKeyProviderInfo,
                                EncodeKeyProviderInfo({container, kSoftwareKeyProvider, 1, exportable})}};
    };
    // The cases are: no key property, a container that does not exist, a key that does not match
    // the certificate (b's certificate with a's key), a key that may not be exported, and success.
    // Each sets the error shown.
    struct Case {
        CertBytes certificate;
        CertPropertyMap properties;
        uint32_t error;
    } cases[] = {
        {a, {}, kCertErrorNoKeyProperty},
        {a, info("missing", true), kCertErrorBadKeyset},
        {b, info("a-key", true), kCertErrorBadPublicKey},
        {a, info("a-key", false), kCertErrorBadKeyState},
        {a, info("a-key", true), 0},
    };
    for (const Case& item : cases) {
        const CCertContext context(item.certificate, item.properties, 0);
        CertBytes blob;
        SetLastCertError(0);
        EXPECT_EQ(ExportPrivateKeyBlob(context, blob), item.error == 0);
        EXPECT_EQ(GetLastCertError(), item.error);
        if (item.error == 0) {
            // Header, "RSA2", 1024 bits, then 9/16 of the bits in bytes of numbers.
            ASSERT_EQ(blob.size(), 20u + 9 * 1024 / 16);
            EXPECT_EQ(blob[0], 0x07);
            EXPECT_EQ(std::string(blob.begin() + 8, blob.begin() + 12), "RSA2");
            // The bit length is read little-endian at offsets 12 and 13. 1024 is 0x0400, so byte
            // 12 is 0 and byte 13 is 4.
            EXPECT_EQ(blob[12] | blob[13] << 8, 1024);
        }
    }
}

TEST_F(CertStoreTest, ProviderStoreOpensOnlyWhenRegisteredAndIsReadOnly)
{
    const CertBytes a = Make("a");
    CCertStore::SetProviderSource(kTokenStoreProvider, [&] { return std::vector<CertBytes>{a}; });
    // A source alone is not enough. The provider store stays closed until the provider is
    // registered.
    EXPECT_FALSE(CCertStore::OpenProvider(kTokenStoreProvider));
    // Zero means the registration succeeded, and the same holds for the unregistration below.
    ASSERT_EQ(RegisterStoreProvider(kTokenStoreProvider), 0u);
    auto store = CCertStore::OpenProvider(kTokenStoreProvider);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Enumerate().size(), 1u);
    SetLastCertError(0);
    // The provider's store is read-only. Add fails with AccessDenied even with replace set.
    EXPECT_FALSE(store->Add(a, {}, true));
    EXPECT_EQ(GetLastCertError(), kCertErrorAccessDenied);
    EXPECT_EQ(UnregisterStoreProvider(kTokenStoreProvider), 0u);
    EXPECT_FALSE(CCertStore::OpenProvider(kTokenStoreProvider));
    // The source is cleared so that no later test sees this certificate through the provider.
    CCertStore::SetProviderSource(kTokenStoreProvider, nullptr);
}

namespace {

// These are the numeric uid and gid of the home's owner. The home is chowned to them, and links
// are planted while acting as them.
constexpr uid_t kHomeOwner = 54321;
constexpr gid_t kHomeGroup = 54321;

// Names, owners, modes and SHA-256 of every file below the folder, as find and sha256sum tell.
std::string Snapshot(const std::string& folder)
{
    // The listing is written outside the folder, so it never appears in its own snapshot. It is
    // deleted after reading.
    const std::string listing = std::string(std::getenv("HOME")) + "/snapshot";
    // Each entry gives path, owner:group, octal mode and type, followed by the SHA-256 of every
    // regular file. Both parts are sorted, so equal trees give equal text.
    testing_support::RunCommand("cd '" + folder + "' && (find . -printf '%p %u:%g %m %y\\n' | sort; find . -type f " +
                                "-exec sha256sum {} + | sort) > '" + listing + "' 2>&1");
    const std::string text = testing_support::ReadTextFile(listing);
    std::filesystem::remove(listing);
    return text;
}

// The administrator's own stores, in a folder only he may enter, and a home of another user,
// whose owner plants links there to the administrator's files and folders: the program runs
// as the administrator with that home, as sudo may start it.
class RootOnlyStores : public CertStoreTest {
protected:
    RootOnlyStores()
        : m_home(std::string(std::getenv("HOME")) + "/user"),
          m_rootConfig(std::string(std::getenv("HOME")) + "/root-only")
    {
    }

    void SetUp() override
    {
        // Only root can own files that another uid cannot read and then act as that uid, so the
        // tests are skipped for any other user.
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can have files only he may read and act as another user";
        m_rootCertificate = Make("root");
        m_orphan = Make("orphan");
        std::filesystem::create_directories(m_rootConfig);
        setenv("XDG_CONFIG_HOME", m_rootConfig.c_str(), 1);
        // Each store gets root's certificate and an orphan whose .der is then deleted. The
        // orphan's lone .props is a leftover that a clean-up running there would delete. The lock
        // is deleted too, so a lock recreated there would change the snapshot.
        for (const char* name : {"MY", "CA", "ROOT"}) {
            const auto store = CCertStore::OpenSystem(name);
            ASSERT_TRUE(store);
            ASSERT_TRUE(store->Add(m_rootCertificate, WithName("root's"), false));
            ASSERT_TRUE(store->Add(m_orphan, WithName("orphan"), false));
            const std::string orphan = RootStore(name) + "/" + ToHexText(CCertContext(m_orphan, {}, 0).GetSha1());
            ASSERT_EQ(unlink((orphan + ".der").c_str()), 0);
            ASSERT_EQ(unlink((RootStore(name) + "/.lock").c_str()), 0);
        }
        ASSERT_TRUE(CreateKeyContainer("root-key", Pkcs8("root")));
        ASSERT_TRUE(testing_support::WriteTextFile(RootOnlyFile(), "the administrator's"));
        // All group and other permissions are removed under the folder, and the secret is set to
        // 0600, before the snapshot is taken.
        ASSERT_EQ(testing_support::RunCommand("chmod -R go-rwx '" + m_rootConfig + "'"), 0);
        ASSERT_EQ(chmod(RootOnlyFile().c_str(), 0600), 0);
        m_snapshot = Snapshot(m_rootConfig);
        m_passage = std::make_unique<testing_support::PassageTo>(m_home);
        ResetHome();
        // From here on, stores are looked up in the other user's home.
        setenv("XDG_CONFIG_HOME", (m_home + "/.config").c_str(), 1);
    }

    // The home as its owner has it before he plants anything: the stores' folder, empty.
    void ResetHome() const
    {
        // The home is rebuilt with an empty stores folder and chowned to the other uid, so that
        // uid can plant links in it.
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home + "/.config/kestrova/certstores");
        ASSERT_EQ(testing_support::RunCommand("chown -R " + std::to_string(kHomeOwner) + ":" +
                                              std::to_string(kHomeGroup) + " '" + m_home + "'"),
                  0);
    }

    std::string RootStore(const std::string& name) const { return m_rootConfig + "/kestrova/certstores/" + name; }
    std::string RootOnlyFile() const { return m_rootConfig + "/secret"; }
    std::string UserPath(const std::string& below) const { return m_home + "/.config/kestrova/" + below; }
    std::string RootHex() const { return ToHexText(CCertContext(m_rootCertificate, {}, 0).GetSha1()); }
    std::string OrphanHex() const { return ToHexText(CCertContext(m_orphan, {}, 0).GetSha1()); }

    // The home's owner puts a link at the path, leading to the target.
    void Plant(const std::string& path, const std::string& target) const
    {
        // Whatever is at the path is removed first. The link is then made while acting as the
        // home's owner, so the link is owned by that uid.
        std::filesystem::remove_all(path);
        ASSERT_EQ(testing_support::RunAsAccount(kHomeOwner, {kHomeGroup},
                                                [&] { return symlink(target.c_str(), path.c_str()) == 0 ? 0 : 1; }),
                  0);
    }

    // The snapshot taken in SetUp is compared with the folder's current names, owners, modes and
    // file contents.
    void ExpectRootsFilesUnchanged() const { EXPECT_EQ(Snapshot(m_rootConfig), m_snapshot); }

    const std::string m_home;
    const std::string m_rootConfig;
    CertBytes m_rootCertificate;
    CertBytes m_orphan;
    std::string m_snapshot;
    std::unique_ptr<testing_support::PassageTo> m_passage;
};

// One of the store's operations: true where it went through.
struct StoreWriter {
    const char* name;
    std::function<bool(const CertBytes& certificate)> run;
};

// Each operation opens its own store, so the lookup of the folders is repeated every time. "list"
// succeeds only on a non-empty store. "clean-up" opens CA and ROOT, whose leftover orphans an open
// would remove.
const StoreWriter kStoreWriters[] = {
    {"open", [](const CertBytes&) { return CCertStore::OpenSystem("MY") != nullptr; }},
    {"list",
     [](const CertBytes&) {
         const auto store = CCertStore::OpenSystem("MY");
         return store && !store->Enumerate().empty();
     }},
    {"add",
     [](const CertBytes& certificate) {
         const auto store = CCertStore::OpenSystem("MY");
         return store && store->Add(certificate, {}, true) != nullptr;
     }},
    {"remove",
     [](const CertBytes& certificate) {
         const auto store = CCertStore::OpenSystem("MY");
         return store && store->Remove(CCertContext(certificate, {}, 0));
     }},
    {"clean-up", [](const CertBytes&) { return CCertStore::OpenSystem("CA") && CCertStore::OpenSystem("ROOT"); }},
};

}  // namespace

// A link the home's owner put in place of one of the store's folders is never followed by the
// administrator: opening, listing, adding, removing and the clean-up of leftovers are each
// refused with the reason, and every file only the administrator may read stays as it was,
// with nothing made beside them.
TEST_F(RootOnlyStores, ALinkOfTheHomesOwnerToTheAdministratorsFoldersIsRefusedByEveryOperation)
{
    const struct {
        const char* name;
        std::string link;
        std::string target;
    } shapes[] = {
        {"the program's folder", m_home + "/.config/kestrova", m_rootConfig + "/kestrova"},
        {"the stores' folder", UserPath("certstores"), m_rootConfig + "/kestrova/certstores"},
        {"each store", UserPath("certstores/MY"), RootStore("MY")},
    };
    const std::string reason = SaveRefusalText(SaveRefusal::LinkOfAnotherUser);
    for (const auto& shape : shapes) {
        for (const StoreWriter& writer : kStoreWriters) {
            SCOPED_TRACE(std::string(writer.name) + " through a link at " + shape.name);
            // The home is rebuilt for each pair, so every operation meets exactly one planted
            // link.
            ResetHome();
            Plant(shape.link, shape.target);
            // For the single-store shape, CA and ROOT are linked too, so the clean-up operation
            // meets links as well.
            if (std::string(shape.name) == "each store") {
                Plant(UserPath("certstores/CA"), RootStore("CA"));
                Plant(UserPath("certstores/ROOT"), RootStore("ROOT"));
            }
            SetLastCertError(0);
            EXPECT_FALSE(writer.run(m_rootCertificate));
            EXPECT_EQ(GetLastCertError(), kCertErrorAccessDenied);
            EXPECT_NE(GetLastCertErrorReason().find(reason), std::string::npos) << GetLastCertErrorReason();
            ExpectRootsFilesUnchanged();
        }
    }
}

// The key containers' folder is found by the same rule: through a link the home's owner put in
// its place, no key is written and none of the administrator's is read.
TEST_F(RootOnlyStores, ALinkOfTheHomesOwnerToTheAdministratorsKeysIsRefused)
{
    // The keys folder is replaced by a link to the administrator's keys folder, which holds
    // root-key.
    Plant(UserPath("certstores/keys"), m_rootConfig + "/kestrova/certstores/keys");
    SetLastCertError(0);
    EXPECT_FALSE(CreateKeyContainer("planted", Pkcs8("orphan")));
    EXPECT_EQ(GetLastCertError(), kCertErrorAccessDenied);
    EXPECT_NE(GetLastCertErrorReason().find(SaveRefusalText(SaveRefusal::LinkOfAnotherUser)), std::string::npos)
        << GetLastCertErrorReason();
    const CertPropertyMap keyed = {
        {kCertPropKeyProviderInfo, EncodeKeyProviderInfo({"root-key", kSoftwareKeyProvider, 1, true})}};
    CertBytes blob;
    SetLastCertError(0);
    // The container is not found through the link, so the export fails with BadKeyset and the
    // output blob stays empty.
    EXPECT_FALSE(ExportPrivateKeyBlob(CCertContext(m_rootCertificate, keyed, 0), blob));
    EXPECT_EQ(GetLastCertError(), kCertErrorBadKeyset);
    EXPECT_TRUE(blob.empty());
    ExpectRootsFilesUnchanged();
}

// A store opened before its folder was swapped for a link keeps working in the folder it
// found: nothing of the administrator's is listed, written or removed.
TEST_F(RootOnlyStores, AStoreWorksInTheFolderItFoundWhateverIsPutInItsPlaceLater)
{
    const auto store = CCertStore::OpenSystem("MY");
    ASSERT_TRUE(store);
    const CertBytes own = Make("own");
    ASSERT_TRUE(store->Add(own, WithName("own"), false));
    // While acting as the home's owner, the opened store's folder is renamed. A link to the
    // administrator's MY is then put in its place.
    ASSERT_EQ(testing_support::RunAsAccount(kHomeOwner, {kHomeGroup}, [&] {
                  return rename(UserPath("certstores/MY").c_str(), UserPath("certstores/moved").c_str()) == 0 &&
                                 symlink(RootStore("MY").c_str(), UserPath("certstores/MY").c_str()) == 0
                             ? 0
                             : 1;
              }),
              0);
    // The store still lists only its own entry from the moved folder.
    EXPECT_EQ(Names(*store), "own;");
    // Root's certificate is only in the administrator's store, so the remove fails.
    EXPECT_FALSE(store->Remove(CCertContext(m_rootCertificate, {}, 0)));
    // The add lands in the moved folder, as the existence check below shows.
    EXPECT_TRUE(store->Add(m_rootCertificate, WithName("added"), true));
    EXPECT_TRUE(store->Remove(CCertContext(own, {}, 0)));
    EXPECT_TRUE(std::filesystem::exists(UserPath("certstores/moved/" + RootHex() + ".der")));
    ExpectRootsFilesUnchanged();
}

// Links the home's owner put at the names of a store's files, to the administrator's files:
// none is listed, written through, locked or removed; the operations that would need them are
// refused with the reason.
TEST_F(RootOnlyStores, LinksOfTheHomesOwnerInAStoreAreNeverFollowedToTheAdministratorsFiles)
{
    const std::string store = UserPath("certstores/MY/");
    const std::string reason = SaveRefusalText(SaveRefusal::LinkOfAnotherUser);
    ASSERT_TRUE(CCertStore::OpenSystem("MY"));
    // The store folder is given to the home's owner, so the links below can be planted inside it.
    ASSERT_EQ(chown(store.c_str(), kHomeOwner, kHomeGroup), 0);
    std::filesystem::remove(store + ".lock");

    // Certificate files: not listed, not replaced, not removed.
    Plant(store + RootHex() + ".der", RootStore("MY") + "/" + RootHex() + ".der");
    Plant(store + RootHex() + ".props", RootStore("MY") + "/" + RootHex() + ".props");
    Plant(store + OrphanHex() + ".props", RootStore("MY") + "/" + OrphanHex() + ".props");
    auto opened = CCertStore::OpenSystem("MY");
    ASSERT_TRUE(opened);
    // None of the linked entries is listed.
    EXPECT_EQ(Names(*opened), "");
    EXPECT_TRUE(std::filesystem::is_symlink(store + OrphanHex() + ".props")) << "the clean-up keeps a link";
    // These are "add" and "remove".
    for (const StoreWriter& writer : {kStoreWriters[2], kStoreWriters[3]}) {
        SCOPED_TRACE(writer.name);
        SetLastCertError(0);
        EXPECT_FALSE(writer.run(m_rootCertificate));
        EXPECT_EQ(GetLastCertError(), kCertErrorAccessDenied);
        EXPECT_NE(GetLastCertErrorReason().find(reason), std::string::npos) << GetLastCertErrorReason();
        EXPECT_TRUE(std::filesystem::is_symlink(store + RootHex() + ".der"));
    }

    // The lock: refused, and so is every change that takes it.
    Plant(store + ".lock", RootOnlyFile());
    const CertBytes other = Make("other");
    // A different certificate is used, so the refusal comes from the linked lock and not from the
    // links to the certificate's files.
    for (const StoreWriter& writer : {kStoreWriters[2], kStoreWriters[3]}) {
        SCOPED_TRACE(std::string(writer.name) + " under a lock that is a link");
        SetLastCertError(0);
        EXPECT_FALSE(writer.run(other));
        EXPECT_NE(GetLastCertErrorReason().find(reason), std::string::npos) << GetLastCertErrorReason();
    }
    ExpectRootsFilesUnchanged();
}
