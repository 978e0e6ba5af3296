/*
 * Runs the Share and FilePicker services of a device fixture against a Python process that owns
 * the desktop portal's name on a private bus. A typical test queues the user's answer, makes the
 * service call, then compares both the returned value and the request read back from the process.
 * The answer has to be queued first, because the fixture's value() and call() hand back a finished
 * result. Requests that must stay open go through invokeMethod with a callback, and waitFor then
 * runs until the expected effect shows. Other cases take away the portal or one of its interfaces.
 */
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/services/device_fixture.h"
#include "tests/services/private_bus.h"

namespace qm {
namespace {

// Registration happens during static initialisation, before the tests run, so SetUp has put the
// bus address into the environment by the time a test calls QDBusConnection::sessionBus(). Qt
// keeps that connection once it is made, so an address set later would have no effect. GoogleTest
// owns the environment object; the pointer is there only so that the call can stand at namespace
// scope.
[[maybe_unused]] const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// The Python portal stand-in on the private bus: it records every request and answers with
// what the test queued.
class PortalStandin : public BusDaemon {
public:
    // The extra arguments follow the script's path, so Python passes them on to the script. The
    // base constructor waits up to ten seconds for the bus name, so calls can be made as soon as
    // the object exists.
    explicit PortalStandin(QStringList args = {})
        : BusDaemon(QStringLiteral("org.freedesktop.portal.Desktop"),
                    QStringList{QStringLiteral(QM_SOURCE_DIR "/tests/services/portal_standin.py")} + args) {}

    // The user's next answer: a response code and the chosen locations.
    void answer(uint code, const QList<QUrl>& urls = {}) {
        // The locations cross the bus as an array of strings, and the code stays a uint so that
        // QtDBus sends it as an unsigned integer.
        QStringList uris;
        for (const QUrl& u : urls) uris.append(u.toString());
        control(QStringLiteral("Answer"), {code, uris});
    }
    QJsonArray calls() {
        // The whole record comes back as one JSON string; a reply without a JSON array in it
        // yields an empty array.
        const QDBusMessage reply = control(QStringLiteral("Calls"), {});
        return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
    }
    // The last request, its handle token dropped (it differs every time).
    QJsonObject last() {
        // With nothing recorded yet, the array's last() is undefined and call becomes an empty
        // object, so the token check below fails instead of the test crashing.
        QJsonObject call = calls().last().toObject();
        QJsonObject options = call["options"].toObject();
        EXPECT_TRUE(options.contains("handle_token"));
        options.remove("handle_token");
        // Qt's JSON objects are values and options is a copy, so the trimmed version has to be
        // stored back.
        call["options"] = options;
        return call;
    }

private:
    // Blocks until the process replies. An error reply is recorded as a test failure and still
    // returned, since ASSERT cannot be used in a function that returns a value.
    QDBusMessage control(const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                        QStringLiteral("/org/freedesktop/portal/desktop"),
                                                        QStringLiteral("org.quillmoss.test.PortalStandin"), method);
        m.setArguments(args);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply;
    }
};

// Expected values sit under a "v" key, so one helper serves any JSON value while the parsed root
// stays an object.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(text).object()["v"]; }

// The file is flushed and closed when f goes out of scope, so the content is in place by the time
// the caller uses the URL.
QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return QUrl::fromLocalFile(f.fileName());
}

Value shareResult(const char* status, const char* raw) { return Map{{"status", status}, {"raw", raw}}; }

TEST(Portal, ShareHandsTextAndFilesToTheMailComposer) {
    DeviceFixture f({service("Share", 26)});
    PortalStandin portal;
    QTemporaryDir dir;
    const QUrl a = writeFile(dir, "a.txt", "alpha");

    // Response 0 reads as success, 1 as dismissed and 2 as unavailable, with the number kept in
    // the raw text. The title passed here does not reach the composer's options: only subject and
    // body are expected.
    portal.answer(0);
    EXPECT_EQ(f.value(26, "share_text", {{"text", "Meet at 5"}, {"subject", "Plans"}, {"title", "Share plans"}}),
              shareResult("success", "ComposeEmail response 0"));
    QJsonObject call = portal.last();
    EXPECT_EQ(call["method"], "ComposeEmail");
    EXPECT_TRUE(call["args"][0].toString().startsWith("x11:")) << "parented to our window";
    EXPECT_EQ(call["options"], json(R"({"v": {"subject": "Plans", "body": "Meet at 5"}})"));

    portal.answer(1);
    EXPECT_EQ(f.value(26, "share_uri", {{"uri", "https://example.com/p?q=1"}}),
              shareResult("dismissed", "ComposeEmail response 1"));
    EXPECT_EQ(portal.last()["options"], json(R"({"v": {"body": "https://example.com/p?q=1"}})"));

    // Files travel as open descriptors; in-memory data under its own name, which cannot
    // point outside the spool folder.
    portal.answer(0);
    // The four entries show the naming rules. A path entry goes by its file's own name, a.txt, not
    // the given one. The data 104, 105 arrives as "hi", and " ../notes.txt " is trimmed and cut
    // down to notes.txt. An empty name becomes shared_file, and the entry that is not a map is
    // dropped without failing the call.
    EXPECT_EQ(f.value(26, "share_files",
                      {{"text", "See attached"},
                       {"files", List{Map{{"path", a.toLocalFile().toStdString()}, {"name", "ignored.txt"}},
                                      Map{{"data", List{104, 105}}, {"name", " ../notes.txt "}, {"mime_type", "text/plain"}},
                                      Map{{"data", Bytes{'x'}}, {"name", ""}}, "not a map"}}}),
              shareResult("success", "ComposeEmail response 0"));
    EXPECT_EQ(portal.last()["options"], json(R"({"v": {"body": "See attached", "attachment_fds": [
                   {"name": "a.txt", "content": "alpha"}, {"name": "notes.txt", "content": "hi"},
                   {"name": "shared_file", "content": "x"}]}})"));

    portal.answer(2);
    EXPECT_EQ(f.value(26, "share_text", {{"text", "x"}}), shareResult("unavailable", "ComposeEmail response 2"));

    // Baseline count: none of the rows below may raise it, and the open request further down is
    // recognised as asked + 1.
    const qsizetype asked = portal.calls().size();
    const struct {
        const char* method;
        Map args;
        const char* error;
    } failures[] = {
        {"share_files", {{"files", List{Map{{"path", "/nonexistent/x"}}}}},
         "Exception: Cannot open /nonexistent/x: No such file or directory"},
        {"share_files", {{"files", List{Map{{"name", "n"}}}}}, "Exception: Each file needs a \"path\" or \"data\""},
        {"share_uri", {}, "Exception: Invalid argument (uri): Must not be null"},
        {"share_uri", {{"uri", "http://exa mple.com"}}, "Exception: Invalid argument (uri): Not a URI: http://exa mple.com"},
    };
    for (const auto& c : failures) EXPECT_EQ(f.error(26, c.method, c.args), c.error) << c.method;
    EXPECT_EQ(portal.calls().size(), asked) << "a bad request never reaches the desktop";

    // The service going takes its open composer request down with it.
    f.h.control(26)->invokeMethod("share_text", Map{{"text", "late"}}, std::chrono::milliseconds(4000), [](MethodResult) {});
    // The request must have arrived before the service is removed, or there would be nothing to
    // close.
    ASSERT_TRUE(f.waitFor([&] { return portal.calls().size() == asked + 1; }));
    // An empty service list in the registry is what removes the Share service.
    f.page->update(Map{{"_services", Map{{"_c", "ServiceRegistry"}, {"_i", 5}, {"_services", List{}}}}}, true);
    f.page->notify();
    EXPECT_TRUE(f.waitFor([&] { return portal.calls().last()["method"] == "Close"; }));
}

TEST(Portal, ShareIsUnavailableWithoutAMailComposer) {
    DeviceFixture f({service("Share", 26)});
    const Value unavailable = shareResult("unavailable", "No desktop portal with a mail composer is running");
    EXPECT_EQ(f.value(26, "share_text", {{"text", "x"}}), unavailable) << "no portal at all";
    PortalStandin portal({QStringLiteral("--without"), QStringLiteral("Email")});
    EXPECT_EQ(f.value(26, "share_uri", {{"uri", "https://example.com"}}), unavailable) << "a portal without Email";
}

TEST(Portal, FilePickerUsesThePortalFileChooser) {
    DeviceFixture f({service("FilePicker", 40, {{"on_result", true}})});
    PortalStandin portal;
    QTemporaryDir dir;
    const QUrl a = writeFile(dir, "a.csv", "1,2\n"), b = writeFile(dir, "b.csv", "3\n");
    const QUrl out = QUrl::fromLocalFile(dir.filePath("out.bin"));
    const std::string folder = dir.path().toStdString();

    portal.answer(0, {a, b});
    const Value picked = f.value(40, "pick_files", {{"allow_multiple", true}, {"allowed_extensions", List{".csv"}},
                                                     {"dialog_title", "Data"}, {"initial_directory", folder}});
    ASSERT_TRUE(picked.ifList() && picked.ifList()->size() == 2) << picked.toString();
    // Picked files keep the order of the answer, and size is in bytes: b.csv holds "3\n", which is
    // 2, while a.csv would give 4.
    const Value& second = picked.ifList()->at(1);
    EXPECT_EQ(second["path"], Value(b.toLocalFile().toStdString()));
    EXPECT_EQ(second["size"], Value(2));
    const QJsonObject call = portal.last();
    EXPECT_EQ(call["method"], "OpenFile");
    EXPECT_EQ(call["args"][1], "Data");
    // The title travels as an argument, not an option. The extension ".csv" becomes the pattern
    // "*.csv", and the single filter is also preselected.
    EXPECT_EQ(call["options"], json(QString(R"({"v": {"modal": true, "multiple": true, "current_folder": "%1",
                                         "filters": [["Files", [[0, "*.csv"]]]], "current_filter": ["Files", [[0, "*.csv"]]]}})")
                                        .arg(dir.path())
                                        .toUtf8()));

    // A null error means the call must succeed with result; null options skip the options check. A
    // dismissed pick is an empty list, whereas response 2 is an error.
    const struct {
        const char* method;
        Map args;
        uint code;
        QList<QUrl> chosen;
        Value result;  // or the error below
        const char* error;
        const char* portalMethod;
        const char* options;
    } cases[] = {
        {"save_file", {{"file_name", "out.bin"}, {"src_bytes", List{104, 105}}}, 0, {out},
         out.toLocalFile().toStdString(), nullptr, "SaveFile", R"({"v": {"modal": true, "current_name": "out.bin"}})"},
        {"get_directory_path", {}, 0, {QUrl::fromLocalFile(dir.path())}, folder, nullptr, "OpenFile",
         R"({"v": {"modal": true, "directory": true}})"},
        {"pick_files", {{"file_type", "audio"}}, 1, {}, List{}, nullptr, "OpenFile", nullptr},
        {"save_file", {}, 2, {}, Value(), "File dialog ended without an answer (response 2)", "SaveFile", nullptr},
    };
    for (const auto& c : cases) {
        portal.answer(c.code, c.chosen);
        const MethodResult r = f.call(40, c.method, c.args);
        if (c.error) {
            EXPECT_EQ(r.error.value_or("(none)"), c.error) << c.method;
        } else {
            // Dereferencing r.error in the message is sound because GoogleTest evaluates the
            // streamed parts only on failure, which here means that an error is present.
            EXPECT_FALSE(r.error) << c.method << ": " << *r.error;
            EXPECT_EQ(r.value, c.result) << c.method;
        }
        EXPECT_EQ(portal.last()["method"], c.portalMethod) << c.method;
        if (c.options) {
            EXPECT_EQ(portal.last()["options"], json(c.options)) << c.method;
        }
    }
    // The first case wrote these bytes, 104 and 105. The later save_file case chooses no location,
    // so it leaves the file alone.
    QFile saved(out.toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "hi");
}

TEST(Portal, FilePickerFallsBackToOurOwnDialog) {
    // No portal at all, and a portal without a file chooser: the dialog opens in our window.
    for (const QStringList& portalArgs : {QStringList(), QStringList{QStringLiteral("--without"), QStringLiteral("FileChooser")}}) {
        // Declared before the fixture, so it is collecting when the service starts and is
        // destroyed after it.
        DebugLines debug;
        DeviceFixture f({service("FilePicker", 40)});
        // Optional, so that the first round runs with no portal process at all.
        std::optional<PortalStandin> portal;
        if (!portalArgs.isEmpty()) portal.emplace(portalArgs);
        std::optional<MethodResult> result;
        f.h.control(40)->invokeMethod("pick_files", Map{}, std::chrono::milliseconds(8000),
                                      [&](MethodResult r) { result = std::move(r); });
        EXPECT_TRUE(f.waitFor([&] { return debug.has("FilePicker: no desktop portal file chooser ("); }));
        // Gives the dialog time to open, since Escape has to find it there, and shows that the
        // call stays pending meanwhile.
        f.h.pump(600);
        EXPECT_FALSE(result) << "answered before the user did";
        f.h.key(Qt::Key_Escape);
        ASSERT_TRUE(f.waitFor([&] { return result.has_value(); })) << portalArgs.join(' ').toStdString();
        // Escape gives the same empty list as a dismissed portal dialog.
        EXPECT_EQ(result->value, Value(List{}));
    }
}

}  // namespace
}  // namespace qm
