/*
 * Calls the clipboard, preferences, URL launcher, storage path and smaller desktop services
 * through their controls and compares replies and error texts. Two environments prepare the
 * process: a private bus, and a throwaway home with its own directory variables and a fake
 * xdg-open that comes first on PATH. A call names its control by the id given to service().
 * Preferences are also tested across processes: one test acts as a writer that another starts and
 * kills in the middle of its work.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include "services/preferences.h"
#include "tests/services/device_fixture.h"
#include "tests/services/private_bus.h"

namespace qm {
namespace {

// No portal, no daemons: what the services do on a bare desktop.
[[maybe_unused]] const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Standard directories of a throwaway home, so the tests never touch the real ones.
class PrivateHome final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // Each directory is named after its variable, and the variables are set before the tests
        // ask for a path, so the services resolve them below the temporary home.
        for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(var, QDir(home_.path()).filePath(QString::fromLatin1(var)).toUtf8());
        // A stand-in for the desktop's opener: records what it was asked to open.
        QDir(home_.path()).mkpath(QStringLiteral("bin"));
        const QString opener = QDir(home_.path()).filePath(QStringLiteral("bin/xdg-open"));
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Appends each argument on a line of its own to a file next to the script, so several
        // launches add up and a test can count newlines.
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
        // Closed before it is run: this flushes the script, and Linux refuses to execute a file
        // that is open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QDir(home_.path()).filePath(QStringLiteral("bin")).toUtf8() + ":" + qgetenv("PATH"));
    }
    static QString opened() {
        QFile f(QDir(dir()).filePath(QStringLiteral("bin/opened")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Static, so it has no access to home_ and instead cuts the last part off the variable:
    // /tmp/h/XDG_DATA_HOME gives /tmp/h. It needs SetUp to have run.
    static QString dir() { return QString::fromUtf8(qgetenv("XDG_DATA_HOME")).section('/', 0, -2); }

private:
    QTemporaryDir home_;
};
[[maybe_unused]] const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

Bytes pngBytes(QColor color) {
    // Unequal sides, so that swapped width and height would show.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(png.begin(), png.end());
}

TEST(DeviceServices, ClipboardCarriesTextImagesAndFiles) {
    DeviceFixture f({service("Clipboard", 20)});
    EXPECT_EQ(f.value(20, "set", {{"data", "héllo"}}), Value());
    EXPECT_EQ(f.value(20, "get"), Value("héllo"));
    // A text-only clipboard has no image and no files.
    EXPECT_EQ(f.value(20, "get_image"), Value());
    EXPECT_EQ(f.value(20, "get_files"), Value(List{}));

    EXPECT_EQ(f.value(20, "set_image", {{"data", pngBytes(Qt::red)}}), Value());
    const Value image = f.value(20, "get_image");
    ASSERT_TRUE(image.isBytes());
    // Decoded and compared as a picture, since the clipboard may encode the PNG again and give
    // other bytes for the same pixels.
    const QImage back = QImage::fromData(QByteArray(reinterpret_cast<const char*>(image.asBytes().data()),
                                                    qsizetype(image.asBytes().size())));
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::red));

    // The space in the name has to survive the trip through the clipboard, where files travel as
    // URLs.
    EXPECT_EQ(f.value(20, "set_files", {{"files", List{"/tmp/a file.txt", "/tmp/b"}}}), Value(true));
    EXPECT_EQ(f.value(20, "get_files"), Value(List{"/tmp/a file.txt", "/tmp/b"}));
    EXPECT_EQ(f.value(20, "set_files", {{"files", List{}}}), Value(false));

    // 300 does not fit a byte, and it is refused, not wrapped to 44.
    EXPECT_EQ(f.error(20, "set_image", {{"data", List{1, 300}}}),
              "Exception: data must be bytes or a list of integers 0-255");
    EXPECT_EQ(f.error(20, "paste"), "Exception: Unknown Clipboard method: paste");
}

TEST(DeviceServices, SharedPreferencesKeepEachKindAndRejectOthers) {
    // The store is shared by the process, so both its file and its loaded values are emptied; the
    // key count below needs an empty start.
    QFile::remove(PreferencesStore::shared().path());
    PreferencesStore::shared().clear();
    DeviceFixture f({service("SharedPreferences", 21)});
    // The big integer is 2^53 + 1, which a trip through a double would turn into 9007199254740992.
    // The last key has a quote, a slash, dots and a newline to test escaping.
    const struct {
        const char* key;
        Value value;
    } stored[] = {
        {"name", "Ada"},
        {"flag", true},
        {"big", Value(9007199254740993LL)},  // beyond a double's exact integers
        {"ratio", 0.1},
        {"tags", List{"a", "b"}},
        {"empty", List{}},
        {"with\"quote/..\n", "x"},
    };
    for (const auto& s : stored) {
        EXPECT_EQ(f.value(21, "set", {{"key", s.key}, {"value", s.value}}), Value(true)) << s.key;
        EXPECT_EQ(f.value(21, "get", {{"key", s.key}}), s.value) << s.key;
    }
    // An empty list has no element to show its kind, so a separate check makes sure that it comes
    // back as a list.
    EXPECT_TRUE(f.value(21, "get", {{"key", "empty"}}).isList());

    const std::string unsupported = "Exception: Unsupported SharedPreferences value type: ";
    const std::string supported = ". Supported: String, bool, int, double, List<String>.";
    EXPECT_EQ(f.error(21, "set", {{"key", "k"}, {"value", List{"a", 1}}}), unsupported + "List" + supported);
    EXPECT_EQ(f.error(21, "set", {{"key", "k"}, {"value", Map{{"a", 1}}}}), unsupported + "Map" + supported);
    EXPECT_EQ(f.error(21, "set", {{"value", 1}}), "Exception: Invalid argument (key): Must not be null");
    EXPECT_EQ(f.error(21, "set", {{"key", "k"}}), "Exception: Invalid argument (value): Must not be null");
    // The refused calls above must not have stored a part of their value.
    EXPECT_EQ(f.value(21, "contains_key", {{"key", "k"}}), Value(false));

    EXPECT_EQ(f.value(21, "get_keys", {{"key_prefix", "ta"}}), Value(List{"tags"}));
    EXPECT_EQ(f.value(21, "get_keys", {{"key_prefix", ""}}).asList().size(), std::size(stored));
    EXPECT_EQ(f.value(21, "remove", {{"key", "name"}}), Value(true));
    EXPECT_EQ(f.value(21, "contains_key", {{"key", "name"}}), Value(false));

    // A restarted client reads what was stored, kinds included.
    PreferencesStore reloaded(PreferencesStore::shared().path());
    for (const auto& s : stored)
        if (std::string(s.key) != "name") {
            EXPECT_EQ(reloaded.get(s.key), s.value) << s.key;
        }
    EXPECT_FALSE(reloaded.contains("name"));

    EXPECT_EQ(f.value(21, "clear"), Value(true));
    EXPECT_EQ(f.value(21, "get_keys", {{"key_prefix", ""}}), Value(List{}));
    EXPECT_EQ(PreferencesStore(PreferencesStore::shared().path()).keys(""), std::vector<std::string>{});
}

// Run by the kill test in a child process: rewrites the store as fast as it can, forever.
TEST(DeviceServices, PreferencesWriterChild) {
    // An ordinary run has no such variable and skips this test, which otherwise would not end.
    const QByteArray path = qgetenv("QM_PREFS_WRITER");
    if (path.isEmpty()) GTEST_SKIP() << "only run as the writer of PreferencesSurviveAKillDuringAWrite";
    PreferencesStore store(QString::fromUtf8(path));
    // A long text makes a write take longer, so the kill is more likely to land inside one.
    const std::string bulk(200000, 'x');
    // Go on from where the last writer was killed, so the store's two keys stay in step:
    // from its counter itself, since it may have died between writing the counter and
    // writing the bulk text that goes with it.
    const Value last = store.get("counter");
    // If the last run stopped at counter 7 with bulk 6, this writes counter 7 again and then bulk
    // 7. Starting at 8 could leave counter 8 beside bulk 6, a gap the parent's check rejects.
    for (long long i = last.isInt() ? last.asInt() : 0;; ++i) {
        store.set("counter", Value(i));
        store.set("bulk", bulk + std::to_string(i));
    }
}

TEST(DeviceServices, PreferencesSurviveAKillDuringAWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    for (int round = 0; round < 5; ++round) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_PREFS_WRITER"), path);
        writer.setProcessEnvironment(env);
        // The test starts its own binary, with a filter that picks the writer alone; the link is
        // resolved here, where it still means this process.
        writer.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                     {QStringLiteral("--gtest_filter=DeviceServices.PreferencesWriterChild")});
        ASSERT_TRUE(writer.waitForStarted());
        // Let it write a while, then kill it wherever it is.
        QElapsedTimer t;
        // The first round waits up to five seconds for the file to appear; later rounds find the
        // one left by the round before.
        t.start();
        while (!QFileInfo::exists(path) && t.elapsed() < 5000) QThread::msleep(5);
        // The delay grows from 100 to 248 ms over the five rounds, so the kills hit different
        // points of the write cycle.
        QThread::msleep(100 + 37 * round);
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        // The writer must be gone before the file is read, or it could change underneath.
        writer.waitForFinished();

        PreferencesStore after(path);
        ASSERT_TRUE(after.contains("counter")) << "round " << round;
        ASSERT_TRUE(after.get("bulk").isString());
        // Whole values from one consistent file: the bulk text of this counter or the one before.
        const std::string bulk = after.get("bulk").asString();
        const long long counter = after.get("counter").asInt();
        ASSERT_GT(bulk.size(), 200000u);
        // The first other character has to sit right after the 200000 x's, where the number
        // begins; a torn text would break this.
        EXPECT_EQ(bulk.find_first_not_of('x'), 200000u);
        const long long written = std::stoll(bulk.substr(200000));
        // The counter is written first, so a kill between the two sets leaves the bulk text one
        // behind; a larger gap would mean lost or mixed writes.
        EXPECT_TRUE(written == counter || written == counter - 1) << written << " vs " << counter;
    }
}

TEST(DeviceServices, UrlLauncherOpensOnlyAbsoluteUrls) {
    DeviceFixture f({service("UrlLauncher", 22)});
    EXPECT_EQ(f.value(22, "launch_url", {{"url", "https://example.com/a?b=1&c=2"}, {"mode", "externalApplication"}}),
              Value());
    EXPECT_EQ(f.value(22, "launch_url", {{"url", Map{{"url", "mailto:x@example.com"}, {"target", "_blank"}}}}),
              Value());
    EXPECT_TRUE(f.waitFor([] { return PrivateHome::opened().count('\n') >= 2; }));
    // Each URL goes to an opener process of its own, so they may arrive in either order.
    QStringList opened = PrivateHome::opened().split('\n', Qt::SkipEmptyParts);
    opened.sort();
    EXPECT_EQ(opened, QStringList({"https://example.com/a?b=1&c=2", "mailto:x@example.com"}));

    // A bare word or a path is not a URL: nothing is handed to the opener.
    EXPECT_EQ(f.error(22, "launch_url", {{"url", "rm -rf ~"}}), "Exception: Invalid URL: rm -rf ~");
    EXPECT_EQ(f.error(22, "launch_url", {{"url", "/etc/passwd"}}), "Exception: Invalid URL: /etc/passwd");
    EXPECT_EQ(f.error(22, "launch_url"), "Exception: Invalid argument (url): Must not be null");
    EXPECT_EQ(f.error(22, "close_in_app_web_view"),
              "Exception: In-app web views are not available on this platform");

    // Mode names match regardless of case, and a missing mode is accepted. The table runs after
    // the check of the opened file, so what open_window may add cannot upset it.
    const struct {
        const char* method;
        Map args;
        Value expected;
    } cases[] = {
        {"can_launch_url", {{"url", "https://example.com"}}, true},
        {"can_launch_url", {{"url", "no-such-scheme-qm:thing"}}, false},
        {"can_launch_url", {{"url", "not a url"}}, false},
        {"supports_launch_mode", {{"mode", "platformDefault"}}, true},
        {"supports_launch_mode", {{"mode", "EXTERNALAPPLICATION"}}, true},
        {"supports_launch_mode", {{"mode", "inAppWebView"}}, false},
        {"supports_launch_mode", {}, true},
        {"supports_close_for_launch_mode", {{"mode", "inAppWebView"}}, false},
        {"open_window", {{"url", "https://example.com"}}, Value()},
    };
    for (const auto& c : cases) EXPECT_EQ(f.value(22, c.method, c.args), c.expected) << c.method << " " << Value(c.args).toString();
}

TEST(DeviceServices, StoragePathsAreTheAppsOwnDirectories) {
    DeviceFixture f({service("StoragePaths", 23)});
    const std::string cache = f.value(23, "get_application_cache_directory").asString();
    const std::string support = f.value(23, "get_application_support_directory").asString();
    for (const std::string& dir : {cache, support, f.value(23, "get_temporary_directory").asString()}) {
        EXPECT_TRUE(QDir::isAbsolutePath(QString::fromStdString(dir))) << dir;
        EXPECT_TRUE(QFileInfo(QString::fromStdString(dir)).isDir()) << dir;
    }
    EXPECT_EQ(cache.rfind(qgetenv("XDG_CACHE_HOME").toStdString(), 0), 0u);
    EXPECT_EQ(support.rfind(qgetenv("XDG_DATA_HOME").toStdString(), 0), 0u);
    EXPECT_EQ(f.value(23, "get_console_log_filename"), Value(cache + "/console.log"));
    EXPECT_TRUE(f.value(23, "get_application_documents_directory").isString());
    const Value downloads = f.value(23, "get_downloads_directory");
    EXPECT_TRUE(downloads.isNull() || downloads.isString());
    // These directories belong to other platforms: the names are known and answer null, where an
    // unknown name is an error.
    for (const char* m : {"get_external_cache_directories", "get_external_storage_directories",
                          "get_external_storage_directory", "get_library_directory"})
        EXPECT_EQ(f.value(23, m), Value()) << m;
    EXPECT_EQ(f.error(23, "get_home"), "Exception: Unknown StoragePaths method: get_home");
}

TEST(DeviceServices, SmallServicesAnswerAsTheDesktopCan) {
    DeviceFixture f({service("HapticFeedback", 24), service("BrowserContextMenu", 25), service("Share", 26),
                     service("SemanticsService", 27)});
    const Value unavailable = Map{{"status", "unavailable"}, {"raw", "No desktop portal with a mail composer is running"}};
    // The share_files row mixes a path, raw data and an entry that is no map; the last does not
    // make the call fail.
    const struct {
        std::int64_t id;
        const char* method;
        Map args;
        Value expected;
    } cases[] = {
        {24, "heavy_impact", {}, Value()},
        {24, "selection_click", {}, Value()},
        {25, "disable_menu", {}, Value()},
        {25, "enable_menu", {}, Value()},
        {26, "share_text", {{"text", "hi"}, {"share_position_origin", Map{{"x", 1}}}}, unavailable},
        {26, "share_uri", {{"uri", "https://example.com"}}, unavailable},
        {26, "share_files", {{"files", List{Map{{"path", QM_SOURCE_DIR "/README.md"}, {"name", ""}}, Map{{"data", List{1, 2}}, {"mime_type", "text/plain"}}, "not a map"}}}, unavailable},
        {27, "announce_message", {{"message", "Saved"}, {"rtl", false}, {"assertiveness", "assertive"}}, Value()},
        {27, "announce_tooltip", {{"message", 42}}, Value()},
    };
    for (const auto& c : cases) EXPECT_EQ(f.value(c.id, c.method, c.args), c.expected) << c.method;

    // Bad arguments are reported even though no portal runs, so they are checked before the
    // missing portal decides the answer.
    const struct {
        std::int64_t id;
        const char* method;
        Map args;
        const char* error;
    } failures[] = {
        {24, "buzz", {}, "Exception: Unknown HapticFeedback method: buzz"},
        {25, "toggle", {}, "Exception: Unknown BrowserContextMenu method: toggle"},
        {26, "share_files", {{"files", List{Map{{"name", "n"}}}}}, "Exception: Each file needs a \"path\" or \"data\""},
        {26, "share_files", {{"files", List{Map{{"data", "text"}}}}}, "Exception: data must be Uint8List or List<int>"},
        {26, "share_files", {}, "Exception: Invalid argument (files): Must not be null"},
        {26, "share_sms", {}, "Exception: Unknown Share method: share_sms"},
        {27, "announce_message", {{"message", "x"}}, "Exception: Invalid argument (rtl): Must not be null"},
        {27, "speak", {}, "Exception: Unknown SemanticsService method: speak"},
    };
    for (const auto& c : failures) EXPECT_EQ(f.error(c.id, c.method, c.args), c.error) << c.method;

    const Value features = f.value(27, "get_accessibility_features");
    std::vector<std::string> keys;
    for (const auto& [k, v] : features.asMap()) {
        keys.push_back(k);
        EXPECT_TRUE(v.isBool()) << k;
    }
    // The comparison includes the order, so it pins the sequence in which the map lists its keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"accessible_navigation", "bold_text", "disable_animations", "high_contrast",
                                              "invert_colors", "reduce_motion", "on_off_switch_labels",
                                              "supports_announcements"}));
}

}  // namespace
}  // namespace qm
