// Memory per control and frame times under load, each scene against the same scene made
// directly with Qt Quick ("baseline") in the same run:
//   texts_N          N texts on a page: time to the first frame showing them, memory per text;
//   list_scroll      a list of 100,000 rows scrolled steadily for 180 frames, memory flat or not;
//   animated_boxes   1,000 boxes animating size, colour and offset together, 60 frames;
//   retheme          a page of 1,000 controls switched between light and dark;
//   typing           keys into a text field on a page of 5,000 controls, key to frame.
// Every scene runs in a fresh process of this program (--scene NAME SIDE N) in a real window:
// the caller's display, or a private Xvfb server without one. Frames are drawn one at a time on
// the GUI thread without waiting for a vertical blank, so a frame's time is its own cost.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "scenes.h"

namespace {

// The best (lowest primary figure) run of each benchmark, for the summary.
std::map<std::string, QJsonObject> g_best;

QJsonObject runChild(const QString& scene, const QString& side, int n) {
    QStringList args{QStringLiteral("--scene"), scene, side, QString::number(n)};
    QString program = QCoreApplication::applicationFilePath();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        args = QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"), program} + args;
        program = QStringLiteral("xvfb-run");
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("scene %s/%s %d failed", qPrintable(scene), qPrintable(side), n);
    const QByteArray out = p.readAllStandardOutput().trimmed();
    const QJsonObject o = QJsonDocument::fromJson(out.mid(out.lastIndexOf('\n') + 1)).object();
    if (o.isEmpty()) qFatal("scene %s/%s printed no figures: %s", qPrintable(scene), qPrintable(side), out.constData());
    return o;
}

void registerScene(const char* scene, int n, const char* label) {
    for (const char* side : {"ours", "baseline"}) {
        const std::string name = std::string(label) + "/" + side;
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            QJsonObject figures;
            for (auto _ : state) {
                figures = runChild(QString::fromLatin1(scene), QString::fromLatin1(side), n);
                state.SetIterationTime(figures["ms"].toDouble() / 1000.0);
            }
            for (auto it = figures.begin(); it != figures.end(); ++it)
                if (it.key() != "ms") state.counters[it.key().toStdString()] = it.value().toDouble();
            auto best = g_best.find(name);
            if (best == g_best.end() || figures["ms"].toDouble() < best->second["ms"].toDouble()) g_best[name] = figures;
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
}

void printSummary() {
    auto ratio = [](const QJsonObject& a, const QJsonObject& b, const char* key) {
        const double d = b[key].toDouble();
        return d > 0 ? a[key].toDouble() / d : 0.0;
    };
    for (const auto& [name, ours] : g_best) {
        const auto slash = name.rfind("/ours");
        if (slash == std::string::npos) continue;
        const std::string label = name.substr(0, slash);
        auto base = g_best.find(label + "/baseline");
        if (base == g_best.end()) continue;
        const QJsonObject& b = base->second;
        if (ours.contains("bytes_per_control")) {
            std::printf("%-16s %8.1f ms (%.2fx), %7.0f bytes per control (%.2fx of %.0f)\n", label.c_str(),
                        ours["ms"].toDouble(), ratio(ours, b, "ms"), ours["bytes_per_control"].toDouble(),
                        ratio(ours, b, "bytes_per_control"), b["bytes_per_control"].toDouble());
        } else {
            std::printf("%-16s median %6.2f ms (%.2fx), worst %6.2f ms (%.2fx; Qt Quick %.2f / %.2f ms)", label.c_str(),
                        ours["median_ms"].toDouble(), ratio(ours, b, "median_ms"), ours["worst_ms"].toDouble(),
                        ratio(ours, b, "worst_ms"), b["median_ms"].toDouble(), b["worst_ms"].toDouble());
            if (ours.contains("rss_growth_kb"))
                std::printf(", memory while scrolling %+.0f KB (Qt Quick %+.0f KB)", ours["rss_growth_kb"].toDouble(),
                            b["rss_growth_kb"].toDouble());
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--scene") == 0) {
        // One frame at a time on the GUI thread, never held back by a vertical blank, nor
        // by the 5 ms the platform otherwise waits before it delivers an asked-for update.
        qputenv("QSG_RENDER_LOOP", "basic");
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSwapInterval(0);
        QSurfaceFormat::setDefaultFormat(format);
        QGuiApplication app(argc, argv);
        const QJsonObject figures = qm::bench::runScene(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                                        std::atoi(argv[4]));
        std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
        return figures.contains("error") ? 2 : 0;
    }
    QCoreApplication app(argc, argv);
    registerScene("texts", 1000, "texts_1k");
    registerScene("texts", 10000, "texts_10k");
    registerScene("texts", 30000, "texts_30k");
    registerScene("list_scroll", 100000, "list_scroll");
    registerScene("animated_boxes", 1000, "animated_boxes");
    registerScene("retheme", 1000, "retheme");
    registerScene("typing", 5000, "typing");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("summary:\n");  // scripts/bench shows what follows
    printSummary();
    return 0;
}
