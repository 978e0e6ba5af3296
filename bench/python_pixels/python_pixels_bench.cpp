// From a Python change to the frame that shows it. Each benchmark iteration runs one
// program that times its own rounds (see ruvo_texts.py and pyqt6_texts.py) and reports
// their median, so process start-up is not part of the figure. The programs share this
// run's display; without one, each runs in a private Xvfb server.

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <vector>

namespace {

const QString kDir = QStringLiteral(QM_SOURCE_DIR "/bench/python_pixels/");
constexpr int kCount = 1000;
constexpr int kRounds = 20;

// Median milliseconds of the program's rounds of `key`.
double medianOf(const QStringList& args, const QString& key) {
    QStringList command = args;
    QString program = QStringLiteral(QM_PYTHON);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        command.prepend(program);
        command = QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24")} + command;
        program = QStringLiteral("xvfb-run");
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(QM_SOURCE_DIR "/python"));
    env.insert(QStringLiteral("QM_BUILD_DIR"), QStringLiteral(QM_BINARY_DIR));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, command);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) qFatal("%s failed", qPrintable(command.join(' ')));
    const QByteArray out = p.readAllStandardOutput().trimmed();
    const QJsonArray rounds = QJsonDocument::fromJson(out.mid(out.lastIndexOf('\n') + 1)).object().value(key).toArray();
    std::vector<double> ms;
    for (const auto& r : rounds) ms.push_back(r.toDouble());
    if (ms.empty()) qFatal("no rounds of %s in: %s", qPrintable(key), out.constData());
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void run(benchmark::State& state, const QStringList& args, const QString& key) {
    for (auto _ : state) state.SetIterationTime(medianOf(args, key) / 1000.0);
}

const QString kN = QString::number(kCount), kR = QString::number(kRounds);

void BM_Texts_Ours(benchmark::State& s) { run(s, {kDir + "ruvo_texts.py", "texts", kN, kR}, "texts"); }
void BM_Texts_Baseline(benchmark::State& s) { run(s, {kDir + "pyqt6_texts.py", kN, kR}, "texts"); }
void BM_OneComponentOf1000(benchmark::State& s) { run(s, {kDir + "ruvo_texts.py", "component", kN, kR}, "component"); }

BENCHMARK(BM_Texts_Ours)->Name("set_1000_texts/ours")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texts_Baseline)->Name("set_1000_texts/baseline")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneComponentOf1000)->Name("one_component_of_1000")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
