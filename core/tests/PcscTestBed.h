#pragma once

#include <chrono>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// A private PC/SC service for tests: pcscd with one virtual reader (vsmartcard's vpcd
// driver) in a mount namespace of its own, so that it never meets the machine's pcscd,
// and a small virtual card that answers the reader with a chosen answer-to-reset.
// Available() says why it could not start. The PC/SC
// client library keeps the service's address for the whole process, so there is one bed
// per process.
class CPcscTestBed {
public:
    static CPcscTestBed& Shared();

    ~CPcscTestBed();
    CPcscTestBed(const CPcscTestBed&) = delete;
    CPcscTestBed(CPcscTestBed&&) = delete;
    CPcscTestBed& operator=(const CPcscTestBed&) = delete;

    bool Available() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }
    const std::string& ReaderName() const { return m_readerName; }

    // Puts a card with this answer-to-reset into the reader and waits until the service
    // sees it.
    bool InsertCard(const std::vector<unsigned char>& atr);
    void RemoveCard();

private:
    CPcscTestBed();

    bool StartService();
    bool WaitForSocket();
    bool WaitForService(std::chrono::steady_clock::time_point deadline);
    bool WaitForCardState(bool present);
    void ServeCard(int connection, std::vector<unsigned char> atr);

    std::string m_directory;
    std::string m_readerName;
    std::string m_problem;
    int m_port = 0;
    pid_t m_service = -1;
    std::thread m_card;
    std::atomic<int> m_cardSocket{-1};
};
