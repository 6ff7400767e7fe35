/*
 * Hashes and verifies passwords with Argon2id through libsodium, and makes session tokens and the
 * digests kept of them. HashPassword and VerifyPassword each call InitCrypto, then hand the
 * libsodium call to Pool().perform, which queues it as a packaged task and blocks the caller until
 * one of the pool's detached, lower-priority threads has run it. The pool is built on first use
 * with PasswordWorkRunning() threads.
 */
#include "server/db/passwords.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <sodium.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qvs {

namespace {

// The threads that hash, PasswordWorkRunning() of them. They run at a lower priority than the request
// workers, so when the processors are short it is sign-ins that wait, not every other request.
class HashPool
{
public:
    HashPool()
    {
        // Each thread captures `this` and loops in run() for the life of the process, which holds
        // only because Pool() never destroys the pool.
        for (unsigned i = 0; i < PasswordWorkRunning(); ++i)
            std::thread([this] { run(); }).detach();
    }
    // Runs `job` on one of the threads; returns when it is done, with its exception if it threw.
    void perform(const std::function<void()>& job)
    {
        // The packaged task stores the job's exception in the future, so done.get() rethrows it
        // here in the caller.
        std::packaged_task<void()> task(job);
        std::future<void> done = task.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(task));
        }
        m_cv.notify_one();
        // Blocking until the job is done keeps the caller's locals, which the job captures by
        // reference, alive while a pool thread uses them.
        done.get();
    }

private:
    [[noreturn]] void run()
    {
        // The nice value of this thread alone (Linux); a failure leaves it at the workers' priority.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kHashNice);
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The lock is released before task() runs, so other threads can take jobs while
                // this one hashes.
                m_cv.wait(lock, [&] { return !m_jobs.empty(); });
                task = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // A job that throws does not end the thread: the packaged task keeps the exception for
            // the waiting caller.
            task();
        }
    }
    static constexpr int kHashNice = 10;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::packaged_task<void()>> m_jobs;
};

// Never destroyed: its threads live as long as the process.
HashPool& Pool()
{
    static HashPool* pool = new HashPool;
    return *pool;
}

std::string Hex(const unsigned char* p, size_t n)
{
    // sodium_bin2hex writes 2n digits and a NUL, hence 2n+1 bytes; pop_back drops the NUL (32
    // bytes: 65, then 64 digits).
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

} // namespace

unsigned PasswordWorkRunning()
{
    // Worked once: 8 processors give 2; 2 give 0, raised to 1; 32 give 8, cut to 4; an unknown
    // count (0) gives 1.
    static const unsigned running = std::max(1u, std::min(4u, std::thread::hardware_concurrency() / 4));
    return running;
}

void InitCrypto()
{
    static std::once_flag once;
    // If sodium_init fails, the throw leaves the flag unset, so a later call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot be initialised");
    });
}

std::string HashPassword(std::string_view password, PasswordCost cost)
{
    InitCrypto();
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (cost == PasswordCost::Minimal) {
        ops = crypto_pwhash_OPSLIMIT_MIN;
        mem = crypto_pwhash_MEMLIMIT_MIN;
    }
    char out[crypto_pwhash_STRBYTES];
    int rc = 0;
    Pool().perform([&] {
        rc = crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13);
    });
    if (rc != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password)
{
    InitCrypto();
    // A stored hash must fit with its NUL in STRBYTES; empty or oversized ones are refused without
    // queuing work.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    bool ok = false;
    Pool().perform([&] { ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0; });
    return ok;
}

void VerifyDummyPassword(std::string_view password)
{
    // Hashed once, on the first call, at the default interactive cost; the result of the check is
    // ignored, only its time matters.
    static const std::string dummy = HashPassword("quorvane-no-such-user");
    VerifyPassword(dummy, password);
}

std::string NewToken()
{
    InitCrypto();
    unsigned char buf[32];
    randombytes_buf(buf, sizeof buf);
    return Hex(buf, sizeof buf);
}

std::string TokenDigest(std::string_view token)
{
    InitCrypto();
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return Hex(out, sizeof out);
}

std::string PasswordCostText(PasswordCost cost)
{
    if (cost == PasswordCost::Minimal)
        return "Argon2id opslimit " + std::to_string(crypto_pwhash_OPSLIMIT_MIN) + ", memlimit "
            + std::to_string(crypto_pwhash_MEMLIMIT_MIN / 1024) + " KiB";
    return "Argon2id opslimit " + std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE) + ", memlimit "
        + std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024 / 1024) + " MiB (INTERACTIVE)";
}

} // namespace qvs
