// From process start to the first frame showing a hello-world page: the packaged
// client (Python embedded) against two PyQt6 hello-world windows, one with widgets
// and one with Qt Quick (the like-for-like one, since the client renders with Qt
// Quick). The three are alternated within one run so all see the same machine
// state. Reported: medians and minimums of each, our median over each of theirs, the
// peak resident memory of each process (its largest resident set, from the kernel), and
// the hello bundle's size.

#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <map>
#include <string>
#include <vector>

namespace {

const QString kSource = QStringLiteral(QM_SOURCE_DIR);
const QString kBundle = QStringLiteral(QM_BINARY_DIR) + QStringLiteral("/bench/startup/hello-bundle");

void ensureBundle() {
    static bool done = [] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_BUILD_DIR"), QStringLiteral(QM_BINARY_DIR));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(kSource + QStringLiteral("/scripts/bundle"), {kSource + QStringLiteral("/tests/app/apps/hello"), kBundle});
        if (!p.waitForFinished(300000) || p.exitCode() != 0) qFatal("bundling the hello app failed");
        return true;
    }();
    (void)done;
}

struct Run {
    double ms = 0;        // from start to exit
    double peakMib = 0;   // the largest resident set the process had
};

// Runs a program to its end; the programs exit right after their first frame. Spawned
// directly (not through QProcess) so the kernel's account of the child, its peak resident
// set included, comes back with its exit status.
Run timeRun(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    std::vector<QByteArray> argStore{program.toLocal8Bit()}, envStore;
    for (const QString& a : args) argStore.push_back(a.toLocal8Bit());
    for (const QString& e : env.toStringList()) envStore.push_back(e.toLocal8Bit());
    auto pointers = [](std::vector<QByteArray>& store) {
        std::vector<char*> out;
        for (QByteArray& b : store) out.push_back(b.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(argStore), envp = pointers(envStore);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        qFatal("cannot start %s", qPrintable(program));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s did not reach its first frame (status %d)", qPrintable(program), status);
    return Run{static_cast<double>(timer.nsecsElapsed()) / 1e6, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// What a user downloads: every file in the bundle (links not followed), in MB.
double bundleMegabytes() {
    qint64 bytes = 0;
    QDirIterator it(kBundle, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return static_cast<double>(bytes) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FirstFramePackagedVsPyQt6(benchmark::State& state) {
    ensureBundle();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QUILLMOSS_EXIT_ON_FIRST_FRAME"), QStringLiteral("1"));
    const QString client = kBundle + QStringLiteral("/quillmoss");
    const QString python = QStringLiteral(QM_PYTHON);
    const QStringList widgets = {kSource + QStringLiteral("/bench/startup/pyqt6_hello.py")};
    const QStringList quick = {kSource + QStringLiteral("/bench/startup/pyqt6_hello_quick.py")};

    // Warm the file cache for all three before measuring.
    timeRun(client, {}, env);
    timeRun(python, widgets, env);
    timeRun(python, quick, env);

    std::vector<double> ours, theirWidgets, theirQuick, oursMib, quickMib;
    for (auto _ : state) {
        const Run a = timeRun(client, {}, env);
        theirWidgets.push_back(timeRun(python, widgets, env).ms);
        const Run q = timeRun(python, quick, env);
        theirQuick.push_back(q.ms);
        ours.push_back(a.ms);
        oursMib.push_back(a.peakMib);
        quickMib.push_back(q.peakMib);
        state.SetIterationTime(a.ms / 1000.0);
    }
    const double m = median(ours), w = median(theirWidgets), q = median(theirQuick);
    state.counters["quillmoss_ms"] = m;
    state.counters["quillmoss_min_ms"] = *std::min_element(ours.begin(), ours.end());
    state.counters["pyqt6_widgets_ms"] = w;
    state.counters["pyqt6_widgets_min_ms"] = *std::min_element(theirWidgets.begin(), theirWidgets.end());
    state.counters["pyqt6_quick_ms"] = q;
    state.counters["pyqt6_quick_min_ms"] = *std::min_element(theirQuick.begin(), theirQuick.end());
    state.counters["ratio_widgets"] = w > 0 ? m / w : 0;
    state.counters["ratio_quick"] = q > 0 ? m / q : 0;
    const double mibOurs = median(oursMib), mibQuick = median(quickMib);
    state.counters["quillmoss_peak_mib"] = mibOurs;
    state.counters["pyqt6_quick_peak_mib"] = mibQuick;
    state.counters["ratio_quick_memory"] = mibQuick > 0 ? mibOurs / mibQuick : 0;
    state.counters["bundle_mb"] = bundleMegabytes();
}
BENCHMARK(BM_FirstFramePackagedVsPyQt6)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// Where the client's time goes: each step's median time since launch, from the
// client's start-up trace (QUILLMOSS_STARTUP_TRACE), over several traced runs.
void BM_PackagedStartupSteps(benchmark::State& state) {
    ensureBundle();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QUILLMOSS_EXIT_ON_FIRST_FRAME"), QStringLiteral("1"));
    // Steps in the order they usually happen; the first occurrence of each counts.
    const char* const steps[] = {"main",         "qt-app",         "prepared",  "python-started",  "window",
                                 "py-bootstrap", "py-main-module", "packet-out", "packet-queued", "packet-in",
                                 "overlay-removed", "show",        "frame",      "page-frame"};
    std::map<std::string, std::vector<double>> times;
    for (auto _ : state) {
        QProcess p;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        env.insert(QStringLiteral("QUILLMOSS_STARTUP_TRACE"),
                   QString::number(static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec));
        p.setProcessEnvironment(env);
        p.start(kBundle + QStringLiteral("/quillmoss"), {});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) qFatal("the traced client did not reach its first frame");
        std::map<std::string, double> seen;
        for (const QByteArray& line : p.readAllStandardError().split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() == 3 && parts[0] == "startup-trace") seen.emplace(parts[1].toStdString(), parts[2].toDouble());
        }
        for (const auto& [step, ms] : seen) times[step].push_back(ms);
    }
    for (const char* step : steps)
        if (auto it = times.find(step); it != times.end()) state.counters[std::string(step) + "_ms"] = median(it->second);
}
BENCHMARK(BM_PackagedStartupSteps)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
