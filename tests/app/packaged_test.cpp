// The quillmoss executable end to end: small apps bundled by the test run in
// packaged mode under the real client, and a developer-mode session against a
// Python backend on loopback.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace {

// The build passes both roots as string-literal macros, which QStringLiteral needs. kBundles is
// computed from kBinary and must stay below it, as globals in one file are initialised from top to
// bottom.
const QString kSource = QStringLiteral(QM_SOURCE_DIR);
const QString kBinary = QStringLiteral(QM_BINARY_DIR);
const QString kBundles = kBinary + QStringLiteral("/tests/app/bundles");

// The status stays -1 when the program never started or was killed after its time ran out, so a
// check for 0 or for an app's own code fails in both cases.
struct RunResult {
    int status = -1;
    bool crashed = false;
    QString output;  // standard output and error together
};

// The full bundle of the hello app; the others share its interpreter folders.
const QString& baseBundle() {
    // The lambda runs on the first call and the path is kept, so one test process bundles at most
    // once. A selection of tests that makes no bundle doesn't pay for it.
    static const QString dir = [] {
        const QString out = kBundles + QStringLiteral("/base");
        QProcess bundle;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_BUILD_DIR"), kBinary);
        bundle.setProcessEnvironment(env);
        bundle.setProcessChannelMode(QProcess::MergedChannels);
        bundle.start(kSource + QStringLiteral("/scripts/bundle"), {kSource + QStringLiteral("/tests/app/apps/hello"), out});
        // Bundling may take up to five minutes. The exit code is looked at only after the process
        // has finished, and a failure ends the whole test process, because every other bundle is
        // made from this one.
        if (!bundle.waitForFinished(300000) || bundle.exitCode() != 0)
            qFatal("bundling failed: %s", bundle.readAll().constData());
        return out;
    }();
    return dir;
}

// Each flag set to false leaves out one part, to provoke a particular start-up error; the defaults
// give a complete bundle.
struct BundleOptions {
    bool withApp = true;
    bool withStdlib = true;
};

// A bundle of tests/app/apps/<app>: its own client and app folder, the rest linked.
QString makeBundle(const QString& app, BundleOptions options = {}) {
    const QString base = baseBundle();
    // The folder name carries the options, so variants don't overwrite each other: hello without
    // its app folder becomes "hello-noapp". BrokenBundlesShowAStartupError spells these names out
    // in its expected messages, so change both together.
    const QString out = kBundles + QStringLiteral("/") + app + (options.withStdlib ? "" : "-nostdlib") +
                        (options.withApp ? "" : "-noapp");
    // QFile::copy and QFile::link refuse to replace an existing file, so leftovers of an earlier
    // run have to go first. The links inside are removed as links, which leaves the base bundle's
    // folders alone.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    // These are real copies because the client must see this folder as its own: the environment
    // test expects the executable path and PYTHONHOME to lie here, and a link could resolve back
    // to the base bundle.
    for (const char* file : {"quillmoss", "libvane_bridge.so"}) {
        const QString name = QString::fromLatin1(file);
        if (!QFile::copy(base + "/" + name, out + "/" + name)) qFatal("cannot copy %s", file);
    }
    QFile::link(base + QStringLiteral("/site-packages"), out + QStringLiteral("/site-packages"));
    QFile::link(base + QStringLiteral("/fonts"), out + QStringLiteral("/fonts"));
    // Without this link the bundle has no python3.<minor> folder, which is the error the
    // "-nostdlib" case waits for.
    if (options.withStdlib) QFile::link(base + QStringLiteral("/python3.11"), out + QStringLiteral("/python3.11"));
    if (options.withApp) {
        QDir().mkpath(out + QStringLiteral("/app"));
        // Only main.py is taken over, so a test app has to fit in that single file.
        QFile::copy(kSource + "/tests/app/apps/" + app + "/main.py", out + QStringLiteral("/app/main.py"));
    }
    return out;
}

// Gives each test a temporary home that holds the client's data, cache, error file and screenshot.
// GoogleTest builds a new fixture for each test, so nothing carries over between tests. Several
// run() calls inside one test do share the home, and that is why some of them delete error.txt in
// between.
class PackagedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both need static storage.
        static int argc = 1;
        static char name[] = "app_packaged_test";
        static char* argv[] = {name, nullptr};
        // A process may have only one application object. The first test creates it, and it is
        // left alive for the tests that follow.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        ASSERT_TRUE(home_.isValid());
    }

    QString path(const QString& rel) const { return home_.path() + "/" + rel; }

    // Runs the program to its end inside the fixture's home and collects its status and output. By
    // default the client takes a screenshot and then leaves, so a run that stays on a page or an
    // error screen still ends by itself.
    RunResult run(const QString& program, const QStringList& args, const QProcessEnvironment& extra = {}, int timeoutMs = 60000) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        env.insert(QStringLiteral("QUILLMOSS_BOOT_ERROR_FILE"), path("error.txt"));
        env.insert(QStringLiteral("QUILLMOSS_SCREENSHOT"), path("shot.png"));
        env.insert(QStringLiteral("QUILLMOSS_EXIT_AFTER_SCREENSHOT"), QStringLiteral("1"));
        // The extra values go in last and so override the defaults above; the first-frame test
        // uses this to switch the screenshot exit off. They can only add or replace: a key missing
        // from extra keeps the value it already has.
        for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        RunResult r;
        if (!p.waitForStarted(10000)) return r;
        // The id has to be read while the process runs, as QProcess reports 0 once it has
        // finished. The developer-mode test compares it with the PID file.
        pid_ = p.processId();
        if (!p.waitForFinished(timeoutMs)) {
            // The second wait lets the killed process end, so that its remaining output can be
            // read and the QProcess isn't destroyed while running. The failure is a non-fatal one
            // because fatal assertions can't be used in a function that returns a value.
            p.kill();
            p.waitForFinished();
            r.output = QString::fromUtf8(p.readAll());
            ADD_FAILURE() << "quillmoss did not finish: " << r.output.toStdString();
            return r;
        }
        // An exit code means something only after a normal exit, so a crash is recorded
        // separately.
        r.crashed = p.exitStatus() == QProcess::CrashExit;
        r.status = p.exitCode();
        r.output = QString::fromUtf8(p.readAll());
        return r;
    }

    // Splits the client's error file at its first newline into title and detail: "Error starting
    // app\nApp directory not found: ..." gives "Error starting app" and the rest. No file means no
    // error was reported. In a text without a newline the position is -1, and both halves hold the
    // whole text.
    std::optional<std::pair<QString, QString>> bootError() const {
        QFile f(path("error.txt"));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        const QString text = QString::fromUtf8(f.readAll());
        const auto nl = text.indexOf('\n');
        return std::make_pair(text.left(nl), text.mid(nl + 1));
    }

    QTemporaryDir home_;
    // Process id of the latest run() that started; 0 before that.
    qint64 pid_ = 0;
};

TEST_F(PackagedTest, HelloAppShowsItsPageInItsFirstFrame) {
    const QString bundle = makeBundle(QStringLiteral("hello"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("QUILLMOSS_STARTUP_TRACE"), QStringLiteral("1"));
    // However slow the machine, the window waits for the page rather than showing the boot screen.
    env.insert(QStringLiteral("QUILLMOSS_FIRST_FRAME_WAIT_MS"), QStringLiteral("60000"));
    const RunResult r = run(bundle + "/quillmoss", {}, env);
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    // The streamed part is evaluated only when the check fails, which means there is an error to
    // dereference.
    EXPECT_FALSE(bootError()) << bootError()->second.toStdString();
    const QImage shot(path("shot.png"));
    // A missing or unreadable screenshot gives a null image, whose pixels can't be asked for.
    ASSERT_FALSE(shot.isNull()) << r.output.toStdString();
    EXPECT_EQ(shot.pixelColor(20, 20), QColor("#3050c0"));   // the container
    EXPECT_EQ(shot.pixelColor(400, 400), QColor(Qt::white));  // the page around it
    // The frame with the page on it is the first one the window presented: no boot
    // screen or empty page came before it.
    QStringList steps;
    // Takes the second word of each trace line, so "startup-trace page-frame ..." adds
    // "page-frame". Other output is skipped.
    for (const QString& line : r.output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("startup-trace "))) steps << line.section(QLatin1Char(' '), 1, 1);
    const auto pageFrame = steps.indexOf(QStringLiteral("page-frame"));
    // indexOf gives -1 when the step never came, and the count below would then be meaningless.
    ASSERT_GE(pageFrame, 0) << r.output.toStdString();
    // Entries are compared whole, so "page-frame" doesn't count as "frame". The steps "frame,
    // page-frame" pass, while a boot screen presented earlier would make the count 2.
    EXPECT_EQ(steps.mid(0, pageFrame).count(QStringLiteral("frame")), 1) << steps.join(' ').toStdString();
}

// ruvo holds its loop's start-up work until the client says the first frame is out; the
// app ends the client when it hears that.
TEST_F(PackagedTest, ProgramHearsWhenTheFirstFrameIsOut) {
    const QString bundle = makeBundle(QStringLiteral("first_frame"));
    QProcessEnvironment env;
    // Both settings replace run()'s defaults. With the screenshot exit off, the client stays until
    // the app ends it.
    env.insert(QStringLiteral("QUILLMOSS_SCREENSHOT"), QString());
    env.insert(QStringLiteral("QUILLMOSS_EXIT_AFTER_SCREENSHOT"), QStringLiteral("0"));
    const RunResult r = run(bundle + "/quillmoss", {}, env);
    EXPECT_FALSE(r.crashed);
    // A 7 can't be mistaken for the 0 of a screenshot exit or for the -1 of a run that failed.
    EXPECT_EQ(r.status, 7) << r.output.toStdString();
    EXPECT_FALSE(bootError());
}

TEST_F(PackagedTest, ExitStatusOfTheProgramEndsTheClient) {
    const QString bundle = makeBundle(QStringLiteral("exit_code"));
    // Text that is no number counts as 0. The code 100 is missing here because it brings up the
    // error screen instead; the next test covers it.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"3", 3}, {"abc", 0}};
    for (const auto& [code, status] : cases) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("QM_TEST_EXIT"), QString::fromLatin1(code));
        const RunResult r = run(bundle + "/quillmoss", {}, env);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.status, status) << code << ": " << r.output.toStdString();
        // A screenshot exit also ends with status 0, so for "0" and "abc" only this line shows
        // that the program itself left.
        EXPECT_TRUE(r.output.contains(QStringLiteral("leaving with ") + code)) << r.output.toStdString();
        EXPECT_FALSE(bootError());
    }
}

TEST_F(PackagedTest, FailedProgramShowsItsConsoleOutput) {
    // A null exitEnv leaves QM_TEST_EXIT unset. Each expected part has to occur somewhere in the
    // error detail, in no fixed order.
    struct Case {
        const char* app;
        const char* exitEnv;
        QStringList expected;
    };
    const Case cases[] = {
        {"failing", nullptr, {"about to fail\n", "Traceback (most recent call last):", "RuntimeError: the app could not start"}},
        {"exit_code", "100", {"leaving with 100\n"}},
    };
    for (const auto& c : cases) {
        // Both cases share one home; an old file would let a case pass that reported nothing.
        QFile::remove(path("error.txt"));
        const QString bundle = makeBundle(QString::fromLatin1(c.app));
        QProcessEnvironment env;
        if (c.exitEnv) env.insert(QStringLiteral("QM_TEST_EXIT"), QString::fromLatin1(c.exitEnv));
        const RunResult r = run(bundle + "/quillmoss", {}, env);
        EXPECT_EQ(r.status, 0) << r.output.toStdString();  // the screenshot hook ends it
        const auto error = bootError();
        // The checks below dereference the error, so the test has to stop here without one.
        ASSERT_TRUE(error) << c.app << ": " << r.output.toStdString();
        EXPECT_EQ(error->first, QStringLiteral("Error running app"));
        for (const QString& part : c.expected) EXPECT_TRUE(error->second.contains(part)) << error->second.toStdString();
        // The start-up script's own frames are no help to the app's developer.
        EXPECT_FALSE(error->second.contains(QStringLiteral("<sp_script>"))) << error->second.toStdString();
        // The detail on the error screen is the complete console log, not an excerpt.
        QFile console(path("cache/quillmoss/console.log"));
        ASSERT_TRUE(console.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(console.readAll()), error->second);
    }
}

TEST_F(PackagedTest, ProgramSeesItsEnvironmentArgumentsAndDirectories) {
    const QString bundle = makeBundle(QStringLiteral("environment"));
    QProcessEnvironment env;
    // Tells the app where to write its JSON report, which is read back below.
    env.insert(QStringLiteral("QM_TEST_OUT"), path("seen.json"));
    env.insert(QStringLiteral("RUVO_PLATFORM"), QStringLiteral("custom"));
    env.remove(QStringLiteral("PYTHONPATH"));
    // The flag has to do two things: turn on the client's debug lines and still reach the
    // program's own arguments.
    const RunResult r = run(bundle + "/quillmoss", {QStringLiteral("--debug")}, env);
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("hideWindowOnStart: false"))) << "debug lines are on";

    QFile f(path("seen.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Malformed JSON becomes an empty object, so the lookups below give empty strings and the
    // comparisons fail without a crash.
    const QJsonObject seen = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonObject e = seen["env"].toObject();
    // Both folders follow from the XDG variables that run() points into the temporary home.
    const QString data = path("data/quillmoss/data");
    const QString cache = path("cache/quillmoss");
    const std::pair<const char*, QString> expected[] = {
        {"RUVO_APP_STORAGE_DATA", data},
        {"RUVO_APP_STORAGE_CACHE", cache},
        {"RUVO_APP_CONSOLE", cache + "/console.log"},
        {"RUVO_PLATFORM", "custom"},  // inherited values win
        {"RUVO_ASSETS_DIR", bundle + "/app/assets"},
        {"PYTHONHOME", bundle},
        {"PYTHONPATH", bundle + "/app:" + bundle + "/app/__pypackages__:" + bundle + "/site-packages:" + bundle +
                           "/python3.11"},
        {"PYTHONNOUSERSITE", "1"},
        {"PYTHONDONTWRITEBYTECODE", "1"},
        {"LC_CTYPE", "C.UTF-8"},
        {"QM_TEST_OUT", path("seen.json")},
    };
    // Only the listed variables are compared, so further ones in the program's environment don't
    // matter.
    for (const auto& [key, value] : expected) EXPECT_EQ(e[key].toString(), value) << key;
    EXPECT_FALSE(e["RUVO_APP_STORAGE_TEMP"].toString().isEmpty());
    bool ok = false;
    const qint64 port = e["RUVO_VANE_BRIDGE_PORT"].toString().toLongLong(&ok);
    EXPECT_TRUE(ok && port > 0);
    // A set drops equal values, so two purposes sharing one port would leave fewer than three
    // entries.
    const QSet<QString> ports{e["RUVO_VANE_BRIDGE_PORT"].toString(), e["RUVO_VANE_BRIDGE_EXIT_PORT"].toString(),
                              e["RUVO_VANE_BRIDGE_FRAME_PORT"].toString()};
    EXPECT_EQ(ports.size(), 3) << "three ports of their own";
    EXPECT_EQ(seen["cwd"].toString(), data);
    EXPECT_EQ(seen["argv"].toArray(), QJsonArray({"--debug"}));
    EXPECT_EQ(seen["executable"].toString(), bundle + "/quillmoss");
    // The app folder leads the module path, so the app's own modules are found before installed
    // ones of the same name.
    EXPECT_EQ(seen["path"].toArray().first().toString(), bundle + "/app");
    // The native-library lookup is patched when the program imports ctypes, not before.
    EXPECT_FALSE(seen["ctypes_at_start"].toBool());
    EXPECT_TRUE(seen["ctypes_finds_paths"].toBool());
}

TEST_F(PackagedTest, BrokenBundlesShowAStartupError) {
    struct Case {
        BundleOptions options;
        const char* title;
        QString prefix;
    };
    // These paths repeat the names makeBundle() builds for the two incomplete variants.
    const QString noApp = kBundles + "/hello-noapp";
    const QString noStdlib = kBundles + "/hello-nostdlib";
    // The first braces are withApp and withStdlib, in that order: {false, true} lacks the app
    // folder, {true, false} the standard library. The two failures carry different titles.
    const Case cases[] = {
        {{false, true}, "Error starting app", "App directory not found: " + noApp + "/app"},
        {{true, false}, "Error running app", "brindle_python: no python3.<minor> stdlib dir found under " + noStdlib},
    };
    for (const auto& c : cases) {
        QFile::remove(path("error.txt"));
        const QString bundle = makeBundle(QStringLiteral("hello"), c.options);
        const RunResult r = run(bundle + "/quillmoss", {});
        // The client stays up to show the error, and the screenshot exit then ends it with 0.
        EXPECT_EQ(r.status, 0) << r.output.toStdString();
        const auto error = bootError();
        ASSERT_TRUE(error) << r.output.toStdString();
        EXPECT_EQ(error->first, QString::fromLatin1(c.title));
        // Despite the field's name, the whole detail has to be equal.
        EXPECT_EQ(error->second, c.prefix);
    }
}

TEST_F(PackagedTest, DeveloperModeConnectsToABackendAndWritesThePidFile) {
    // The hello app served on a free loopback port by the ruvo package itself.
    QProcess backend;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited value, so that ruvo is imported from the source tree.
    env.insert(QStringLiteral("PYTHONPATH"), kSource + QStringLiteral("/python"));
    backend.setProcessEnvironment(env);
    backend.setProcessChannelMode(QProcess::MergedChannels);
    // The script swaps ruvo.run for a wrapper that forces port 0, which lets the system choose a
    // free port, and starts no client. The swap has to come before run_path, because main.py looks
    // up run while it executes.
    const QString script = QStringLiteral(
        "import runpy, ruvo\n"
        "real = ruvo.run\n"
        "ruvo.run = lambda main: real(main, address='tcp://127.0.0.1:0', start_client=False)\n"
        "runpy.run_path(%1, run_name='__main__')\n")
                               .arg(QStringLiteral("'") + kSource + "/tests/app/apps/hello/main.py'");
    backend.start(QStringLiteral(QM_PYTHON), {QStringLiteral("-c"), script});
    QString address;
    const QRegularExpression served(QStringLiteral("serving at (tcp://\\S+)"));
    QString log;
    // Output arrives in pieces, so the search covers everything read so far. Fifteen seconds of
    // silence, or the end of the backend, stops the loop with no address.
    while (address.isEmpty() && backend.waitForReadyRead(15000)) {
        log += QString::fromUtf8(backend.readAll());
        if (const auto m = served.match(log); m.hasMatch()) address = m.captured(1);
    }
    ASSERT_FALSE(address.isEmpty()) << log.toStdString();

    const QString pidFile = path("client.pid");
    const RunResult r = run(QStringLiteral(QM_QUILLMOSS), {address, pidFile});
    backend.kill();
    backend.waitForFinished();
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_FALSE(bootError());
    // The same container pixel as in the packaged hello test, so the page came through from the
    // backend.
    EXPECT_EQ(QImage(path("shot.png")).pixelColor(20, 20), QColor("#3050c0"));
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    // The file holds the bare number, with no newline after it.
    EXPECT_EQ(pid.readAll(), QByteArray::number(pid_));

    // An unwritable PID file stops start-up with a clear error.
    const RunResult bad = run(QStringLiteral(QM_QUILLMOSS), {address, QStringLiteral("/nonexistent-dir/client.pid")});
    const auto error = bootError();
    ASSERT_TRUE(error) << bad.output.toStdString();
    EXPECT_EQ(error->first, QStringLiteral("Error starting app"));
    EXPECT_TRUE(error->second.startsWith(QStringLiteral("Cannot write PID file /nonexistent-dir/client.pid: ")));

    // A backend nobody listens at is reported while it is retried.
    QFile::remove(path("error.txt"));
    // The client would go on retrying; the screenshot exit is what ends this run.
    const RunResult unreachable = run(QStringLiteral(QM_QUILLMOSS), {QStringLiteral("tcp://127.0.0.1:1")});
    const auto refused = bootError();
    ASSERT_TRUE(refused) << unreachable.output.toStdString();
    // The system's own reason stands in the middle and varies, so only the two ends are compared.
    EXPECT_TRUE(refused->second.startsWith(QStringLiteral("Cannot connect to tcp://127.0.0.1:1: ")))
        << refused->second.toStdString();
    EXPECT_TRUE(refused->second.endsWith(QStringLiteral("Retrying...")));
}

}  // namespace
