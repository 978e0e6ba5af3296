// quillmoss: the desktop client. With a backend address on the command line it
// connects to a Python app running elsewhere; without, it runs the app shipped
// beside it in this process.

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/boot_host.h"
#include "app/mp_launcher.h"
#include "app/ruvo_generated.h"
#include "app/startup.h"
#include "app/startup_trace.h"
#include "render/accessibility.h"
#include "render/guard.h"
#include "parsers/icon_table.h"
#include "routing/routing.h"
#include "services/window.h"

namespace {

bool envFlag(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::string(v) == "1";
}

void registerFonts() {
    // Bundled beside the executable; in the build tree, from the sources.
    const QString bundled = QCoreApplication::applicationDirPath() + QStringLiteral("/fonts");
    if (QFileInfo(bundled).isDir()) {
        qm::registerIconFonts(bundled);
        return;
    }
#ifdef QM_ICON_FONTS_DIR
    qm::registerIconFonts(QStringLiteral(QM_ICON_FONTS_DIR));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // 1. A multiprocessing child of the Python program runs Python, not a window.
    qm::startupMark("main");
    // Two malloc arenas rather than one per thread: the UI, render and Python threads
    // each holding a mostly empty arena of their own costs megabytes of resident memory
    // for no measurable speed. Set before any thread starts.
    mallopt(M_ARENA_MAX, 2);
    int childStatus = 0;
    if (qm::routeMultiprocessingChild(argc, argv, childStatus)) return childStatus;

    // 2. Deep links delivered before the page exists wait in the bootstrap; then the
    // arguments as given, before Qt takes its own out of argv.
    qm::RuvoDeepLinkingBootstrap::install();
    qm::StartupState& state = qm::startupState();
    for (int i = 1; i < argc; ++i) state.originalArgs.emplace_back(argv[i]);

    qm::ensureRuntimeDir();
    qm::GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmoss"));
    qm::startupMark("qt-app");

    // 3. Preparation and, in packaged mode, the Python program, before the window:
    // the interpreter starts on its own thread while this one makes the window and
    // its graphics context, the two longest steps on the way to the page.
    qm::EarlyStart early(state);
    // Both below start threads that read the environment, so only now: starting the
    // program has set its variables, and nothing in start-up adds one after that
    // (the bootstrap's own are created here first and only replaced there).
    // Screen readers are found over the session bus, which the window's first
    // accessibility query would connect to on this thread; where no bus runs yet,
    // connecting launches one, tens of milliseconds. Started here, it overlaps the
    // window's set-up instead.
    auto sessionBus = std::async(std::launch::async, [] { QDBusConnection::sessionBus(); });
    // Before the window: screen readers query it as soon as it exists. The types the
    // controls need are registered while the window is made.
    auto quickTypes = qm::initAccessibilityEarly();

    // 4. The window; shown by start-up unless the app wants it hidden. It renders with
    // the platform's usual graphics backend (QT_QUICK_BACKEND=software opts out).
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(800, 600);
    window.setTitle(QStringLiteral("quillmoss"));
    qm::setDesktopWindow(&window);
    quickTypes.wait();  // long done: making the window takes far longer
    qm::startupMark("window");
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [] { qm::startupMark("frame"); });
    state.setupDesktop = [&window](bool hide) {
        if (hide) return;
        window.show();
        window.requestActivate();
    };

    // 5. The boot host shows the window with the app under the boot overlay.
    qm::Map bootOptions;
    try {
        bootOptions = qm::ruvo_generated::bootScreenOptions();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillmoss: %s\n", e.what());
    }
    // The icon fonts take tens of milliseconds to load, and nothing draws an icon
    // before the page is registered or an error is shown: they are loaded then, or
    // once the first frame is out, whichever comes first, rather than on the way to
    // that frame. Subscribed ahead of the boot screen so the fonts are there when it
    // builds its error view.
    state.bootStatus->subscribe([](const qm::BootStatus& status) {
        if (status.message || status.ready) registerFonts();
    });
    qm::BootHost host(state, &window, bootOptions, qm::ruvo_generated::extensions());

    // Test hooks: a screenshot of the first frame showing the page (or the start-up
    // error), the error's text as shown, and exiting then.
    const QString screenshot = QString::fromLocal8Bit(qgetenv("QUILLMOSS_SCREENSHOT"));
    const QString errorFile = QString::fromLocal8Bit(qgetenv("QUILLMOSS_BOOT_ERROR_FILE"));
    const bool exitAfterScreenshot = envFlag("QUILLMOSS_EXIT_AFTER_SCREENSHOT");
    const bool exitOnFirstFrame = envFlag("QUILLMOSS_EXIT_ON_FIRST_FRAME");
    // The screenshot is complete before anything else tells a watcher the frame is out.
    auto finishFrame = [&](const std::function<void()>& announce) {
        qm::startupMark("page-frame");
        if (!screenshot.isEmpty()) {
            const QImage image = window.grabWindow();
            QSaveFile out(screenshot);
            if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
                std::fprintf(stderr, "quillmoss: cannot save %s\n", qPrintable(screenshot));
        }
        if (announce) announce();
        if (exitOnFirstFrame || exitAfterScreenshot) {
            // The Python program may still be running: no orderly teardown.
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        }
    };
    QObject::connect(&host, &qm::BootHost::pageShown, &window, [&] { finishFrame({}); });
    QObject::connect(&host, &qm::BootHost::errorShown, &window, [&](const QString& title, const QString& message) {
        finishFrame([&] {
            if (errorFile.isEmpty()) return;
            QSaveFile out(errorFile);  // a watcher never reads half a text
            if (out.open(QIODevice::WriteOnly)) {
                out.write((title + QLatin1Char('\n') + message).toUtf8());
                out.commit();
            }
        });
    });
    // How long the window waits for the page before it shows the boot screen; tests
    // that check the first frame wait as long as it takes.
    bool waitGiven = false;
    const int waitMs = qEnvironmentVariableIntValue("QUILLMOSS_FIRST_FRAME_WAIT_MS", &waitGiven);
    host.start(early, waitGiven ? std::chrono::milliseconds(waitMs) : std::chrono::milliseconds(400));
    if (state.developerMode()) qm::watchOwnerProcess([] { QCoreApplication::quit(); });
    auto fontsAfterFirstFrame = std::make_shared<QMetaObject::Connection>();
    *fontsAfterFirstFrame = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &app,
        [fontsAfterFirstFrame] {
            if (!QObject::disconnect(*fontsAfterFirstFrame)) return;  // a second frame queued meanwhile
            registerFonts();
        },
        Qt::QueuedConnection);
    return QGuiApplication::exec();
}
