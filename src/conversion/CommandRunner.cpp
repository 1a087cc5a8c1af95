/*
 * Starts outside programs with posix_spawnp from an argument vector, with standard input on
 * /dev/null and each output stream either piped back or sent to /dev/null. GetCommandOutput reads
 * the pipe in 100 ms poll steps until end of file and then reaps the program. ShellAndWait checks
 * for the program's exit every 100 ms and moves a progress bar while it waits. Both hold the
 * started process in a Child, whose destructor kills and reaps it if the caller returns or unwinds
 * first. Both call the event pump between steps, so an exception escaping the pump also ends the
 * program.
 */
#include "conversion/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "imaging/VbError.h"

extern char** environ;

namespace velmora {

namespace {

// Added to a start failure's error number to form ShellAndWait's result, which keeps start
// failures far below any exit code; ENOENT (2) gives -2147221502.
constexpr int32_t kStartErrorBase = -2147221504;
// How long a program may take to exit after closing its output.
constexpr int kLingerGraceMs = 500;

// A started program. A run that unwinds (the window closing) must not leave
// it behind: the destructor ends and reaps a child that is still running.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child() {
        // The kill only happens for a started, unreaped child, and SIGKILL cannot be caught, so
        // the blocking waitpid after it returns once the program is gone.
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit code once the program has ended; -1 while it runs.
    bool Poll(int32_t& exitCode) {
        // Once reaped, the pid may already name another process, so waitpid is not called again
        // and exitCode is left as the caller holds it.
        if (m_reaped) return true;
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == 0) return false;
        m_reaped = true;
        // A normal exit gives its status byte, and a death by signal gives 128 plus the signal, so
        // SIGKILL (9) reads 137; a failed waitpid gives -1.
        exitCode = r < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

private:
    pid_t m_pid;
    bool m_reaped = false;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd) {
        Close();
        m_fd = fd;
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Starts argv[0] (looked up on PATH when it has no "/"); 0 or an error number.
int Spawn(const std::vector<std::string>& argv, SpawnActions& actions, pid_t& pid) {
    if (argv.empty() || argv[0].empty()) return ENOENT;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Returns posix_spawnp's error number instead of setting errno; the child inherits this
    // process's environment.
    return posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ);
}

void Sleep100ms() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

std::string GetCommandOutput(const std::vector<std::string>& argv, bool captureOutput, bool captureErrors,
                             bool /*convertFromConsole*/, const EventPump& pump, int32_t* exitCode) {
    if (!captureOutput && !captureErrors) Raise(VbErr::InvalidProcedureCall);
    int32_t ignored = 0;
    int32_t& code = exitCode ? *exitCode : ignored;
    code = -1;
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 copies onto 1 and 2 do not carry
    // that flag, so the child holds only its standard streams. If this fails, the result is empty
    // and code stays -1.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    FileDescriptor readEnd(fds[0]), writeEnd(fds[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), 1);
    else posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0);
    if (captureErrors) posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), 2);
    else posix_spawn_file_actions_addopen(actions.Get(), 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (Spawn(argv, actions, pid) != 0) return kCreateProcessFailed;
    Child child(pid);
    writeEnd.Close();  // the pipe ends once every writer has closed it

    std::string result;
    char buffer[1024];
    for (;;) {
        Pump(pump);
        // Wait for data in short steps so the window keeps reacting.
        pollfd p{readEnd.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        // A timeout (0) or an interrupted poll goes round again, pumping events first.
        if (ready <= 0) continue;
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // 0 is end of file, reached once the program and anything sharing its output have closed
        // the pipe; a read error also ends the capture, keeping what was read so far.
        if (n <= 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    // The output is complete; reap the program, ending it if it lingers.
    for (int waited = 0; !child.Poll(code); waited += 10) {
        if (waited >= kLingerGraceMs) {
            code = -1;
            break;  // the Child's destructor ends it
        }
        Pump(pump);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
}

int32_t ShellAndWait(const std::vector<std::string>& argv, int32_t /*windowStyle*/, ProgressBar* progress,
                     const std::string& caption, int32_t startValue, int32_t entryCount, const EventPump& pump) {
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.Get(), 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (const int error = Spawn(argv, actions, pid); error != 0) return error + kStartErrorBase;
    Child child(pid);

    int32_t exitCode = -1;
    int32_t ticks = 0;
    for (;;) {
        const bool ended = child.Poll(exitCode);
        Pump(pump);
        Sleep100ms();
        if (progress) {
            Pump(pump);
            ++ticks;
            if (ticks >= 50) {
                const int32_t count = ticks - 50;
                progress->SetCaption(caption + (caption.empty() ? "" : ", ") + "Please wait.. " + std::to_string(count));
                // count is 0 at five seconds and then reaches a multiple of 150 every fifteen
                // seconds.
                if (count % 150 == 0) {
                    if (entryCount == 0) Raise(VbErr::DivisionByZero);
                    const int32_t k = count / 150;
                    const int64_t step = RoundHalfEven(100.0 / entryCount / 10.0);
                    // With entryCount 4 and startValue 20, step rounds 2.5 to 2 and cap is 43, so
                    // the value goes 20, 22, 24, ... and stops at 43.
                    const int64_t cap = RoundHalfEven(100.0 / entryCount + startValue - static_cast<double>(step));
                    const int64_t value = k * step + startValue;
                    progress->SetValue(CheckedInt32(value >= cap ? cap : value));
                }
                Pump(pump);
            }
        }
        Pump(pump);
        // The loop leaves only after one full pass that follows the exit, so the last pass still
        // sleeps and updates the caption.
        if (ended) break;
    }
    if (progress) progress->SetCaption(caption.empty() ? "Progress Bar" : caption);
    return exitCode;
}

}  // namespace velmora
