/*
 * Exercises the file picker service end to end: scripted dialogs answer the picks, uploads go over
 * real sockets to a loopback HTTP server, and one test drives the desktop dialog by keyboard.
 * ScriptedPickerExtension puts the scripted dialogs into the real service, which PickerFixture
 * mounts as control 7. A pick stores files that a later upload call finds by id or name, so
 * pick_files has to come before upload. The server lives on the test's own thread, so it answers
 * while the test spins the event loop, and upload results are read from the events the picker
 * sent.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <deque>

#include "services/file_picker.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Answers dialogs from a script, as a user would, and remembers what was asked.
class ScriptedDialogs final : public FileDialogs {
public:
    // Used up from the front, one for each dialog; a test replaces the whole queue before the
    // calls it scripts.
    std::deque<FileDialogResult> answers;
    std::vector<FileDialogRequest> asked;

    void show(const FileDialogRequest& request, std::function<void(FileDialogResult)> done) override {
        asked.push_back(request);
        // With no answer left the dialog counts as cancelled, which is an empty list and not an
        // error.
        FileDialogResult answer = QList<QUrl>();
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        // The answer is given before show() returns, so the service must not rely on code after
        // its show() call having run.
        done(std::move(answer));
    }
};

class ScriptedPickerExtension final : public RuvoExtension {
public:
    explicit ScriptedPickerExtension(std::shared_ptr<ScriptedDialogs> d) : dialogs_(std::move(d)) {}
    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey&, const ControlPtr&) override { return nullptr; }
    std::shared_ptr<RuvoService> createService(const ControlPtr& c) override {
        // Null for other types, so the scripted service stands in for FilePicker controls alone.
        if (c->type() != "FilePicker") return nullptr;
        // The pointer is shared with the test, which can queue answers and read requests after the
        // service exists.
        return std::make_shared<FilePickerService>(c, dialogs_);
    }
    std::optional<IconData> createIconData(std::int64_t) override { return std::nullopt; }

private:
    std::shared_ptr<ScriptedDialogs> dialogs_;
};

// A real HTTP/1.1 server on loopback. It hashes bodies as they arrive rather than keeping
// them, and answers each request with the status and body its path asks for.
class LoopbackHttpServer {
public:
    struct Received {
        QByteArray method, path;
        qint64 bytes = 0;
        QByteArray sha256;
    };
    std::vector<Received> received;

    LoopbackHttpServer() {
        // No port is given, so the system picks a free one, which base() then reads back.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) serve(s);
        });
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    // State of one connection, kept alive by the readyRead handler. With no Content-Length,
    // remaining stays 0 and the request is answered as soon as its head is complete.
    struct Conn {
        QByteArray head;
        bool inBody = false;
        qint64 remaining = 0;
        Received req;
        QCryptographicHash hash{QCryptographicHash::Sha256};
    };

    void serve(QTcpSocket* s) {
        auto conn = std::make_shared<Conn>();
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, conn] {
            if (!conn->inBody) {
                conn->head += s->readAll();
                const qsizetype end = conn->head.indexOf("\r\n\r\n");
                // A head may come in several pieces, so it is collected until the blank line shows
                // up.
                if (end < 0) return;
                // The piece that ends the head may already carry body bytes; they start 4 past the
                // marker and have to be counted, or remaining would not reach 0.
                const QByteArray body = conn->head.mid(end + 4);
                const QList<QByteArray> lines = conn->head.left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                conn->req.method = first.value(0);
                conn->req.path = first.value(1);
                // The name is matched without regard to case, and 15 is the length of
                // "content-length:", so mid() leaves the number.
                for (const QByteArray& l : lines)
                    if (l.toLower().startsWith("content-length:")) conn->remaining = l.mid(15).trimmed().toLongLong();
                conn->inBody = true;
                consume(conn, body);
            } else {
                consume(conn, s->readAll());
            }
            if (conn->inBody && conn->remaining == 0) answer(s, conn);
        });
    }
    static void consume(const std::shared_ptr<Conn>& c, const QByteArray& data) {
        c->hash.addData(data);
        c->req.bytes += data.size();
        c->remaining -= data.size();
    }
    void answer(QTcpSocket* s, const std::shared_ptr<Conn>& c) {
        c->req.sha256 = c->hash.result().toHex();
        received.push_back(c->req);
        // The path alone chooses the answer: /fail gives a 500 whose body must show up in the
        // upload's error text.
        const bool fail = c->req.path.startsWith("/fail");
        const QByteArray body = fail ? "disk full" : "";
        s->write((fail ? "HTTP/1.1 500 Internal Server Error\r\n" : "HTTP/1.1 201 Created\r\n") +
                 QByteArray("Content-Length: ") + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Qt closes the socket after the pending reply is written; one request per connection
        // matches the Connection: close header.
        s->disconnectFromHost();
    }

    QTcpServer server_;
};

void spin(int ms);

struct PickerFixture {
    // Declared before h, whose initialiser passes it on; members are built in this order.
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    RenderHarness h{{200, 100}, {std::make_shared<ScriptedPickerExtension>(dialogs)}};
    QTemporaryDir dir;

    explicit PickerFixture(Map pickerProps = Map{{"on_upload", true}, {"on_result", true}}) {
        auto page = h.backend().page();
        h.root().setControl(page);
        page->update(Map{{"_services", ctl("ServiceRegistry", 5, Map{{"_services", List{ctl("FilePicker", 7, pickerProps)}}})}},
                     true);
        page->notify();
        h.frame();
    }
    QUrl file(const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed, and so flushed, when f goes out of scope on return.
        f.write(content);
        return QUrl::fromLocalFile(f.fileName());
    }
    MethodResult call(const std::string& method, Map args = {}) { return h.call(7, method, Value(std::move(args))); }
    // What the picker sent, apart from the page's own events.
    std::vector<RenderHarness::SentEvent> events() const {
        std::vector<RenderHarness::SentEvent> out;
        for (auto& e : h.events())
            if (e.target == 7) out.push_back(e);
        return out;
    }
    // The "upload" events, waiting until `count` have come.
    std::vector<Value> uploadEvents(std::size_t count, int timeoutMs = 60000);
    std::vector<std::string> uploadTexts(std::size_t count) {
        std::vector<std::string> out;
        for (const Value& v : uploadEvents(count)) out.push_back(v.toString());
        return out;
    }
};

// Looks first and waits after, so a timeout of 0 gives a snapshot without running the loop. On
// timeout it returns what has come so far, and the caller's comparison shows what is lacking.
std::vector<Value> PickerFixture::uploadEvents(std::size_t count, int timeoutMs) {
    for (int waited = 0;; waited += 20) {
        std::vector<Value> out;
        for (const auto& e : h.events())
            if (e.name == "upload") out.push_back(e.data);
        if (out.size() >= count || waited >= timeoutMs) return out;
        spin(20);
    }
}

std::string progressEvent(const char* name, Value progress, Value error) {
    return Value(Map{{"file_name", name}, {"progress", std::move(progress)}, {"error", std::move(error)}}).toString();
}

// Runs the event loop without drawing: sockets and timers only, as fast as they go.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(FilePicker, DialogsGetTheirRequestAndGiveTheirResults) {
    PickerFixture f;
    const QUrl a = f.file("a.csv", "1,2\n"), b = f.file("b.png", "PNG");

    // Named extensions override the kind of file; only literal true allows several files.
    f.dialogs->answers = {QList<QUrl>{a}};
    MethodResult r = f.call("pick_files", Map{{"allowed_extensions", List{"csv"}}, {"file_type", "image"},
                                              {"allow_multiple", "true"}, {"dialog_title", "Data"}});
    ASSERT_FALSE(r.isError()) << *r.error;
    EXPECT_EQ(f.dialogs->asked.back().mode, FileDialogRequest::Mode::OpenOne);
    EXPECT_EQ(f.dialogs->asked.back().nameFilters.join("|").toStdString(), "Files (*.csv)");
    EXPECT_EQ(f.dialogs->asked.back().title.toStdString(), "Data");
    // The size is the 4 bytes of "1,2" and its newline; bytes stay null as with_data was not asked
    // for.
    EXPECT_EQ(r.value, Value(List{Map{{"id", 0}, {"name", "a.csv"}, {"path", a.toLocalFile().toStdString()},
                                      {"size", 4}, {"bytes", Value()}}}));
    EXPECT_TRUE(f.events().empty()) << "no result event without a gesture";

    // Several files with their contents; a gesture also reports them as an event.
    f.dialogs->answers = {QList<QUrl>{a, b}};
    r = f.call("pick_files", Map{{"allow_multiple", true}, {"with_data", true}, {"_from_gesture", true}, {"file_type", "image"}});
    EXPECT_EQ(f.dialogs->asked.back().mode, FileDialogRequest::Mode::OpenMany);
    EXPECT_TRUE(f.dialogs->asked.back().nameFilters.value(0).contains("*.png"));
    const List* files = r.value.ifList();
    ASSERT_TRUE(files && files->size() == 2);
    // Ids are positions in the pick, and uploads refer to them.
    EXPECT_EQ((*files)[1]["id"], Value(1));
    EXPECT_EQ((*files)[1]["bytes"], Value(Bytes{'P', 'N', 'G'}));
    ASSERT_EQ(f.events().size(), 1u);
    EXPECT_EQ(f.events()[0].name, "result");
    EXPECT_EQ(f.events()[0].data, Value(Map{{"files", r.value}}));

    // Saving writes the given bytes to the chosen file; a cancel gives null.
    const QString target = f.dir.filePath("out.bin");
    // Two answers: the first for the save, the empty one for the second save_file call below,
    // which is thus cancelled.
    f.dialogs->answers = {QList<QUrl>{QUrl::fromLocalFile(target)}, QList<QUrl>{}};
    // 104 and 105 are the characters h and i.
    r = f.call("save_file", Map{{"file_name", "out.bin"}, {"src_bytes", List{104, 105}}, {"initial_directory", "/tmp"}});
    EXPECT_EQ(r.value, Value(target.toStdString()));
    EXPECT_EQ(f.dialogs->asked.back().fileName.toStdString(), "out.bin");
    EXPECT_EQ(f.dialogs->asked.back().initialDirectory.toStdString(), "/tmp");
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), "hi");
    EXPECT_EQ(f.call("save_file").value, Value());

    f.dialogs->answers = {QList<QUrl>{QUrl::fromLocalFile(f.dir.path())}};
    EXPECT_EQ(f.call("get_directory_path").value, Value(f.dir.path().toStdString()));
    EXPECT_EQ(f.dialogs->asked.back().mode, FileDialogRequest::Mode::Directory);

    // The text alternative of a result is a failure and becomes the call's error.
    f.dialogs->answers = {std::string("No display")};
    EXPECT_EQ(f.call("get_directory_path").error, std::optional<std::string>("No display"));
    EXPECT_EQ(f.call("open_sesame").error, std::optional<std::string>("Unknown FilePicker method: open_sesame"));

    // A cancelled pick forgets the earlier one.
    EXPECT_EQ(f.call("pick_files").value, Value(List{}));
    f.h.clearSent();
    // Id 0 was valid after the earlier picks. Now the lookup fails, so no server is needed at that
    // address, and the name is empty because the request gave none.
    f.call("upload", Map{{"files", List{Map{{"id", 0}, {"upload_url", "http://127.0.0.1:9/x"}, {"method", "PUT"}}}}});
    EXPECT_EQ(f.uploadTexts(1), (std::vector<std::string>{progressEvent("", Value(), "File not found among the picked files.")}));
}

TEST(FilePicker, LargeUploadStreamsInOrderAndArrivesWhole) {
    PickerFixture f;
    LoopbackHttpServer server;
    constexpr qint64 kSize = 50 * 1024 * 1024;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    // A spread of byte values, zeros among them: index 0 gives 7, 1 gives 138, 2 gives 269 & 255 =
    // 13.
    for (qsizetype i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 131 + 7) & 0xff);
    QCryptographicHash expected(QCryptographicHash::Sha256);
    QFile big(f.dir.filePath("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    for (qint64 written = 0; written < kSize; written += chunk.size()) {
        // Without this mark, chunks sent in the wrong order would give the same hash.
        chunk[0] = static_cast<char>(written / chunk.size());  // no two megabytes alike
        big.write(chunk);
        expected.addData(chunk);
    }
    big.close();

    f.dialogs->answers = {QList<QUrl>{QUrl::fromLocalFile(big.fileName())}};
    f.call("pick_files");
    // The call itself answers null; progress and the end come as events.
    const MethodResult r =
        f.call("upload", Map{{"files", List{Map{{"id", 0}, {"upload_url", (server.base() + "/up?x=1").toStdString()},
                                                {"method", "PUT"}}}}});
    EXPECT_EQ(r.value, Value());

    std::vector<Value> events;
    for (int waited = 0; waited < 120000; waited += 50) {
        events = f.uploadEvents(1, 0);
        if (!events.empty() && events.back()["progress"] == Value(1.0)) break;
        spin(50);
    }
    // Three means at least one report between 0.0 and 1.0, which a file sent in one step would not
    // give.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().toString(), progressEvent("big.bin", 0.0, Value()));
    EXPECT_EQ(events.back().toString(), progressEvent("big.bin", 1.0, Value()));
    // Leaves out the first and last event, checked above; those in between must rise strictly and
    // stay below 1.0.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        const double p = *events[i]["progress"].toDouble();
        EXPECT_GT(p, *events[i - 1]["progress"].toDouble()) << "event " << i;
        EXPECT_LT(p, 1.0);
        EXPECT_EQ(events[i]["error"], Value());
    }
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_EQ(server.received[0].method, "PUT");
    EXPECT_EQ(server.received[0].path, "/up?x=1");
    EXPECT_EQ(server.received[0].bytes, kSize);
    // The byte count shows nothing is missing, and the hash that content and order are right.
    EXPECT_EQ(server.received[0].sha256, expected.result().toHex());
}

TEST(FilePicker, UploadRequestsFindTheirFilesOnceAndReportFailures) {
    PickerFixture f;
    LoopbackHttpServer server;
    f.dialogs->answers = {QList<QUrl>{f.file("a.txt", "alpha"), f.file("b.txt", "bravo"), f.file("c.txt", "")}};
    f.call("pick_files", Map{{"allow_multiple", true}});
    const std::string ok = (server.base() + "/ok").toStdString();
    auto req = [](Value id, Value name, std::string url, const char* method = "POST") {
        return Value(Map{{"id", std::move(id)}, {"name", std::move(name)}, {"upload_url", url}, {"method", method}});
    };
    f.h.clearSent();
    // Events are expected in the order of the requests, failures among them, though the good ones
    // need the network: a request is finished before the next one reports.
    f.call("upload", Map{{"files", List{
                                       req(0, Value(), ok),                                           // a.txt by id
                                       req(0, "a.txt", ok),                                           // already uploaded
                                       req(42, "b.txt", (server.base() + "/fail").toStdString()),     // by name; server error
                                       req(Value(), "c.txt", "file:///tmp/stolen"),                   // not HTTP
                                       req(Value(), "nope.txt", ok),                                  // never picked
                                   }}});
    // A file is given up after its upload, so the second request for a.txt finds nothing. Id 42
    // matches no file, and b.txt is then found by name; its progress ends in null with the error.
    const std::vector<std::string> expected{
        progressEvent("a.txt", 0.0, Value()),
        progressEvent("a.txt", 1.0, Value()),
        progressEvent("a.txt", Value(), "File not found among the picked files."),
        progressEvent("b.txt", 0.0, Value()),
        progressEvent("b.txt", Value(), "Upload endpoint returned code 500: disk full"),
        progressEvent("c.txt", Value(), "Upload URL must be an http or https URL: file:///tmp/stolen"),
        progressEvent("nope.txt", Value(), "File not found among the picked files."),
    };
    EXPECT_EQ(f.uploadTexts(expected.size()), expected);
    // Just a.txt and b.txt reach the server; the other three requests fail before sending.
    ASSERT_EQ(server.received.size(), 2u);
    EXPECT_EQ(server.received[0].method, "POST");
    EXPECT_EQ(server.received[0].bytes, 5);
}

TEST(FilePicker, DesktopDialogRunsInOurWindowByKeyboard) {
    RenderHarness h({900, 640});
    h.show(ctl("Container", 1, Map{{"bgcolor", "white"}}));
    h.frame();
    QTemporaryDir dir;
    // The temporary QFile closes at the end of the line and leaves an empty file behind.
    QFile(dir.filePath("report.csv")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("photo.png")).open(QIODevice::WriteOnly);
    auto dialogs = qtFileDialogs();
    // Kept optional to tell no answer yet from an empty one, which means a cancel.
    std::optional<FileDialogResult> result;
    FileDialogRequest request;
    request.title = "Pick a table";
    request.initialDirectory = dir.path();
    // The filter hides photo.png, leaving report.csv as the one file Return can take in the second
    // part.
    request.nameFilters = fileTypeFilters(FileType::Custom, {"csv"});
    dialogs->show(request, [&](FileDialogResult r) { result = std::move(r); });
    h.pump(600);
    const QImage shot = h.grab();
    if (const char* out = std::getenv("QM_SCREENSHOT_DIR")) shot.save(QDir(out).filePath("file_dialog.png"));
    // Fewer than 518400 of the 576000 pixels may still be white, so more than a tenth of the page
    // has to be covered.
    EXPECT_LT(countNear(shot, QRect(0, 0, 900, 640), Qt::white, 2), 900 * 640 * 9 / 10) << "nothing drawn over the page";
    ASSERT_FALSE(result) << "answered before the user did";
    h.key(Qt::Key_Escape);
    for (int i = 0; i < 50 && !result; ++i) h.pump(20);
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<QList<QUrl>>(*result)) << std::get<std::string>(*result);
    EXPECT_TRUE(std::get<QList<QUrl>>(*result).isEmpty());

    // Again, and the user takes the one file offered with the keyboard.
    result.reset();
    dialogs->show(request, [&](FileDialogResult r) { result = std::move(r); });
    h.pump(600);
    h.key(Qt::Key_Return);
    for (int i = 0; i < 50 && !result; ++i) h.pump(20);
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<QList<QUrl>>(*result));
    EXPECT_EQ(std::get<QList<QUrl>>(*result), QList<QUrl>{QUrl::fromLocalFile(dir.filePath("report.csv"))});
}

TEST(FilePicker, UploadUrlsResolveAgainstThePage) {
    const QUrl page("https://app.example:8443/deep/page?q=1");
    // Relative addresses start at the root of the page's host, not at its path: "upload" gives
    // /upload and not /deep/upload.
    const struct {
        const char* upload;
        const char* want;  // the URL, or the error text
    } cases[] = {
        {"/upload?token=a%20b", "https://app.example:8443/upload?token=a%20b"},
        {"upload", "https://app.example:8443/upload"},
        {"http://other:81/x", "http://other:81/x"},
        {"ftp://other/x", "Upload URL must be an http or https URL: ftp://other/x"},
        {"javascript:alert(1)", "Upload URL must be an http or https URL: javascript:alert(1)"},
    };
    for (const auto& c : cases) {
        const auto got = resolveUploadUrl(c.upload, page);
        // FullyEncoded keeps %20 as it was; the default form would show a space.
        const std::string text =
            std::holds_alternative<QUrl>(got) ? std::get<QUrl>(got).toString(QUrl::FullyEncoded).toStdString() : std::get<std::string>(got);
        EXPECT_EQ(text, c.want) << c.upload;
    }
    // A page that is not served over HTTP gives relative uploads nowhere to go.
    EXPECT_TRUE(std::holds_alternative<std::string>(resolveUploadUrl("/up", QUrl("tcp://127.0.0.1:8550"))));
}

}  // namespace
}  // namespace qm
