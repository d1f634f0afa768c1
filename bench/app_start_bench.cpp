// The desktop program's start and its memory when idle, measured on the
// real program: `Tolm` of the same build started as a process on a home of
// its own whose index holds 10 offline accounts (500,000 messages by
// default, made by the engine; see lib/offline_index.h), timed from just
// before the process is started to the line the program writes once the
// first frame showing the main view with its page (the overview) has been
// swapped (TOLM_REPORT_MAIN_FRAME). Some seconds later, with the overview on
// screen and nothing else asked of it, the process's VmRSS and VmHWM
// (/proc/PID/status) and Pss (/proc/PID/smaps_rollup) are read, and its
// child processes listed (a web engine process would show there). Then it is
// ended with SIGTERM, as a logout would.
//
// One start that is not counted (it also brings a kept index to the
// current schema), then STARTS starts with a warm page cache, then COLD
// "cold-ish" starts: before each, the pages of every file of the home and
// of every file the program had mapped (its binary, Qt, fonts...) are
// dropped from the page cache with posix_fadvise(DONTNEED), which needs no
// privilege and leaves the other processes' files alone (pages another
// process has mapped stay).
//
//   app_start_bench [messages, default 500000] [folder, default /tmp] [keep or -] [starts, default 10]
//                   [cold starts, default 5] [idle seconds, default 5]
//
// The home is <folder>/tolm-desktop-bench (shared with search_typing_bench);
// with "keep" it stays and later runs reuse its index. The program is
// ../bin/Tolm beside this benchmark's folder, or TOLM_BENCH_PROGRAM. It needs
// a display: run it under xvfb-run (the xcb platform with OpenGL, as on a
// desktop) or with QT_QPA_PLATFORM=offscreen; under dbus-run-session the
// program finds a session bus as on a desktop.
#include "lib/offline_index.h"
#include "lib/load_average.h"
#include "lib/median.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolm::bench::die;
using tolm::bench::median;
using namespace std::chrono_literals;

struct Start {
    double millis = 0;
    long rssKb = 0, hwmKb = 0, pssKb = 0, pssAnonKb = 0, pssFileKb = 0;
    std::vector<std::string> children;
    std::set<std::string> mappedFiles;
};

long fieldKb(const std::string &file, const std::string &name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

std::vector<std::string> childrenOf(pid_t pid)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == pid)
            names.push_back(stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) + " (" + name + ")");
    }
    return names;
}

std::set<std::string> mappedFiles(pid_t pid)
{
    std::set<std::string> files;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line)) {
        const auto slash = line.find(" /");
        if (slash != std::string::npos && line.find(" (deleted)") == std::string::npos)
            files.insert(line.substr(slash + 1));
    }
    return files;
}

// Drops the file's pages from the page cache (those no process maps).
void evict(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void evictAll(const fs::path &home, const std::set<std::string> &files)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            evict(it->path());
    for (const std::string &file : files)
        evict(file);
}


class Program {
public:
    Program(std::string path, const tolm::bench::DesktopHome &home) : m_path(std::move(path))
    {
        for (char **variable = environ; *variable; ++variable) {
            const std::string entry(*variable);
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = name == "TOLM_REPORT_MAIN_FRAME";
            for (const auto &[own, value] : home.variables)
                replaced = replaced || name == own;
            if (!replaced)
                m_environment.push_back(entry);
        }
        for (const auto &[name, value] : home.variables)
            m_environment.push_back(name + "=" + value);
        m_environment.push_back("TOLM_REPORT_MAIN_FRAME=1");
    }

    Start run(int idleSeconds)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            die("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        std::vector<char *> env;
        for (std::string &entry : m_environment)
            env.push_back(entry.data());
        env.push_back(nullptr);
        std::string program = m_path;
        char *argv[] = {program.data(), nullptr};

        pid_t pid = 0;
        const auto started = Clock::now();
        if (::posix_spawn(&pid, m_path.c_str(), &actions, nullptr, argv, env.data()) != 0)
            die("cannot start " + m_path);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        m_fd = pipeFds[0];
        m_output.clear();

        Start start;
        const std::string mark = "tolm: main view shown ";
        while (true) {
            const auto at = m_output.find(mark);
            if (at != std::string::npos && m_output.find('\n', at) != std::string::npos) {
                const double shown = std::strtod(m_output.c_str() + at + mark.size(), nullptr);
                const double from = std::chrono::duration<double>(started.time_since_epoch()).count();
                start.millis = (shown - from) * 1000;
                break;
            }
            if (Clock::now() - started > 120s || !drain(1000)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                die("the program showed no main view; its output:\n" + m_output);
            }
        }
        // Idle with the overview on screen.
        const auto idleUntil = Clock::now() + std::chrono::seconds(idleSeconds);
        while (Clock::now() < idleUntil)
            drain(100);
        const std::string proc = "/proc/" + std::to_string(pid);
        start.rssKb = fieldKb(proc + "/status", "VmRSS");
        start.hwmKb = fieldKb(proc + "/status", "VmHWM");
        start.pssKb = fieldKb(proc + "/smaps_rollup", "Pss");
        start.pssAnonKb = fieldKb(proc + "/smaps_rollup", "Pss_Anon");
        start.pssFileKb = fieldKb(proc + "/smaps_rollup", "Pss_File");
        start.children = childrenOf(pid);
        start.mappedFiles = mappedFiles(pid);

        ::kill(pid, SIGTERM);
        const auto ending = Clock::now();
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() - ending > 30s) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                std::printf("  (the program did not end within 30 s of SIGTERM; killed)\n");
                break;
            }
            drain(50);
        }
        ::close(m_fd);
        return start;
    }

private:
    // Reads what the program wrote to stderr for up to `ms`; false at its end.
    bool drain(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return true;
        char buffer[4096];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    std::string m_path;
    std::vector<std::string> m_environment;
    int m_fd = -1;
    std::string m_output;
};

void summary(const char *what, const std::vector<Start> &starts)
{
    std::vector<double> ms, rss, pss;
    for (const Start &s : starts) {
        ms.push_back(s.millis);
        rss.push_back(s.rssKb / 1024.0);
        pss.push_back(s.pssKb / 1024.0);
    }
    std::printf("%s: %zu starts, to the main view's first frame median %.0f ms, worst %.0f ms, best %.0f ms "
                "[< 1500 ms]; idle VmRSS median %.1f MB, worst %.1f MB [< 250 MB]; Pss median %.1f MB, worst %.1f MB\n",
                what, starts.size(), median(ms), *std::max_element(ms.begin(), ms.end()),
                *std::min_element(ms.begin(), ms.end()), median(rss), *std::max_element(rss.begin(), rss.end()),
                median(pss), *std::max_element(pss.begin(), pss.end()));
}

} // namespace

int main(int argc, char **argv)
{
    tolm::bench::setProgramName("app_start_bench");
    const std::size_t messages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500'000;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp");
    const bool keep = argc > 3 && std::string(argv[3]) == "keep";
    const int warmStarts = argc > 4 ? std::atoi(argv[4]) : 10;
    const int coldStarts = argc > 5 ? std::atoi(argv[5]) : 5;
    const int idleSeconds = argc > 6 ? std::atoi(argv[6]) : 5;

    std::string program;
    if (const char *chosen = std::getenv("TOLM_BENCH_PROGRAM"))
        program = chosen;
    else
        program = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "Tolm").string();
    if (!fs::exists(program))
        die("no program at " + program + " (build the target Tolm, or set TOLM_BENCH_PROGRAM)");

    const tolm::bench::DesktopHome home = tolm::bench::prepareDesktopHome(base / "tolm-desktop-bench", messages);
    const fs::path index = home.dataDirectory / "store" / "index.sqlite";
    std::error_code ec;
    std::printf("program %s; platform %s; index %.1f MB; load average %.1f\n", program.c_str(),
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM")
                                               : (std::getenv("DISPLAY") ? "xcb (DISPLAY)" : "default"),
                static_cast<double>(fs::file_size(index, ec)) / 1e6, tolm::bench::loadAverage());
    std::fflush(stdout);

    Program tolm(program, home);
    const Start first = tolm.run(idleSeconds);
    std::printf("first start (not counted): %.0f ms, idle VmRSS %.1f MB\n", first.millis, first.rssKb / 1024.0);
    std::fflush(stdout);
    std::set<std::string> mapped = first.mappedFiles;

    auto report = [](const char *kind, int n, const Start &s) {
        std::printf("%s start %d: %.0f ms; idle VmRSS %.1f MB (peak %.1f MB), Pss %.1f MB (anon %.1f, file %.1f); "
                    "child processes: %s; load %.1f\n",
                    kind, n, s.millis, s.rssKb / 1024.0, s.hwmKb / 1024.0, s.pssKb / 1024.0, s.pssAnonKb / 1024.0,
                    s.pssFileKb / 1024.0, s.children.empty() ? "none" : s.children.front().c_str(), tolm::bench::loadAverage());
        std::fflush(stdout);
    };
    std::vector<Start> warm, cold;
    for (int i = 0; i < warmStarts; ++i) {
        warm.push_back(tolm.run(idleSeconds));
        report("warm", i + 1, warm.back());
        mapped.insert(warm.back().mappedFiles.begin(), warm.back().mappedFiles.end());
    }
    for (int i = 0; i < coldStarts; ++i) {
        evictAll(home.folder / "home", mapped);
        cold.push_back(tolm.run(idleSeconds));
        report("cold-ish", i + 1, cold.back());
    }
    if (!warm.empty())
        summary("warm page cache", warm);
    if (!cold.empty())
        summary("cold-ish (home and mapped files dropped from the page cache)", cold);
    if (!keep)
        fs::remove_all(home.folder, ec);
    return 0;
}
