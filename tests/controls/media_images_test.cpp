// Images in a real window: every kind of source, fit modes, failures, avatars, and raw
// frames pushed over a data channel.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/data_channel.h"
#include "protocol/codec.h"
#include "protocol/message.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Encodes in memory, so tests can feed the same picture as bytes, base64 or a file. The buffer
// writes straight into the returned array and must be open before the image is saved.
QByteArray png(QSize size, QColor color) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return out;
}
Bytes bytesOf(const QByteArray& a) { return Bytes(a.begin(), a.end()); }

// The markup has the same 40 x 20 size and red as the PNG, so one set of expectations serves both
// formats.
const char* kRedSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#ff0000"/></svg>)";

// A local web server for the network cases: loopback only, an ephemeral port, ended with the test.
class LocalHttpServer {
public:
    explicit LocalHttpServer(const QString& root) {
        // Python's http.server serves its working directory, so this decides which files the URLs
        // can reach.
        process_.setWorkingDirectory(root);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system choose a free port, which the server then prints. The -u switch
        // turns off output buffering; without it that line could stay in Python's buffer because
        // the output is a pipe.
        process_.start("/usr/bin/python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "0"});
        QByteArray seen;
        // Polls up to 100 times, for at most about 10 seconds. Output is collected in one buffer
        // because the line may arrive in pieces. If no port turns up, port_ stays 0, so tests
        // check port() before they use url().
        for (int i = 0; i < 100 && port_ == 0; ++i) {
            process_.waitForReadyRead(100);
            seen += process_.readAll();
            const auto m = QRegularExpression("port (\\d+)").match(QString::fromUtf8(seen));
            if (m.hasMatch()) port_ = m.captured(1).toInt();
        }
    }
    ~LocalHttpServer() {
        // The server never ends by itself. Waiting after the kill lets the process finish before
        // the QProcess object is destroyed.
        process_.kill();
        process_.waitForFinished(2000);
    }
    // The path is relative to the served folder and has no leading slash, since the pattern
    // already supplies it.
    QString url(const QString& path) const { return QString("http://127.0.0.1:%1/%2").arg(port_).arg(path); }
    int port() const { return port_; }

private:
    QProcess process_;
    // Zero means that the port is not known yet, and it also keeps the polling loop going.
    int port_ = 0;
};

class ImagesTest : public ::testing::Test {
protected:
    // Waits for background loads (the network) to land and be drawn.
    bool waitFor(const std::function<bool()>& done, int ms = 5000) {
        // The condition is tested before the first pump, so a source that is ready at once costs
        // no waiting. The limit adds up the requested 20 ms steps, not measured time.
        for (int waited = 0; waited < ms; waited += 20) {
            if (done()) return true;
            h.pump(20);
        }
        // One last check catches a result that landed during the final pump.
        return done();
    }
    // One window serves all cases of a test, and each show() replaces the control of the case
    // before.
    RenderHarness h{{400, 300}};
    QTemporaryDir dir;
};

// The same red picture goes in by eight routes and must come out with the same size and colour, so
// a failure points to the route and not to the drawing.
TEST_F(ImagesTest, EverySourceKindShowsThePicture) {
    const QByteArray redPng = png({40, 20}, Qt::red);
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("red.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(redPng);
    // Closing flushes the data to disk before the image control or the server reads the file.
    file.close();
    QFile svgFile(dir.filePath("red.svg"));
    ASSERT_TRUE(svgFile.open(QIODevice::WriteOnly));
    svgFile.write(kRedSvg);
    svgFile.close();
    // The server shares the folder of the file cases, so the network cases fetch the very same two
    // files.
    LocalHttpServer server(dir.path());
    ASSERT_GT(server.port(), 0);

    struct Case {
        const char* name;
        Value src;
    };
    const Case cases[] = {
        {"bytes", Value(bytesOf(redPng))},
        {"base64", Value(redPng.toBase64().toStdString())},
        {"data url", Value("data:image/png;base64," + redPng.toBase64().toStdString())},
        {"file", Value(dir.filePath("red.png").toStdString())},
        {"svg markup", Value(std::string(kRedSvg))},
        {"svg file", Value(dir.filePath("red.svg").toStdString())},
        {"network", Value(server.url("red.png").toStdString())},
        {"network svg", Value(server.url("red.svg").toStdString())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.show(alone(ctl("Image", 1, {{"src", c.src}})));
        // The control sets no size, so it takes 40 x 20 only once the picture has been decoded.
        // That makes the size a sign that loading is over.
        ASSERT_TRUE(waitFor([&] { return h.geometry(1).size() == QSizeF(40, 20); })) << h.geometry(1).width();
        ASSERT_TRUE(waitFor([&] { return near<8>(h.pixel({20, 10}), Qt::red); }));
        // This point is 5 px below the picture and must show the bare window, so the image has not
        // spread beyond its own size.
        EXPECT_TRUE(near<8>(h.pixel({20, 25}), Qt::white));
    }
}

TEST_F(ImagesTest, FitPlacesThePictureInItsBox) {
    // A 40×20 picture in a 100×100 box.
    const Bytes redPng = bytesOf(png({40, 20}, Qt::red));
    struct Case {
        const char* fit;
        QPointF top;     // near the box's top edge, centred
        bool topIsRed;
        QPointF side;    // near the left edge, middle
        bool sideIsRed;
    };
    // The scale for contain is the smaller of 100 / 40 and 100 / 20, so 2.5, leaving the picture
    // between y = 25 and y = 75. Cover takes the larger, 5. With none the picture covers only x
    // from 30 to 70 and y from 40 to 60, so both probes miss it.
    const Case cases[] = {
        {"contain", {50, 10}, false, {5, 50}, true},   // 100×50, centred vertically
        {"cover", {50, 10}, true, {5, 50}, true},      // 200×100, fills the box
        {"none", {50, 10}, false, {5, 50}, false},     // 40×20 in the middle
        {"fill", {50, 2}, true, {2, 50}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fit);
        h.show(alone(ctl("Image", 1, {{"src", redPng}, {"width", 100}, {"height", 100}, {"fit", c.fit}})));
        // The control's geometry is the box for every fit; only the painted picture inside it
        // changes.
        EXPECT_EQ(h.geometry(1), QRectF(0, 0, 100, 100));
        EXPECT_TRUE(near<8>(h.pixel({50, 50}), Qt::red));
        EXPECT_EQ(near<8>(h.pixel(c.top), Qt::red), c.topIsRed);
        EXPECT_EQ(near<8>(h.pixel(c.side), Qt::red), c.sideIsRed);
    }
}

TEST_F(ImagesTest, TintAndRoundedCorners) {
    const Bytes whitePng = bytesOf(png({60, 60}, Qt::white));
    h.show(alone(ctl("Image", 1, {{"src", whitePng}, {"color", "#0000ff"}, {"border_radius", 30}})));
    // The picture is white, so blue here can only come from the tint.
    EXPECT_TRUE(near<8>(h.pixel({30, 30}), Qt::blue));
    // A radius of 30 on a 60 px square leaves a circle. The point (2, 2) is about 39.6 px from the
    // centre and so outside it; without clipping it would be tinted blue.
    EXPECT_TRUE(near<8>(h.pixel({2, 2}), Qt::white));  // clipped corner shows the window
}

TEST_F(ImagesTest, FailuresShowTheErrorLook) {
    const QColor errorRed(0xF4, 0x43, 0x36);
    const Map green = ctl("Container", 2, {{"width", 30}, {"height", 30}, {"bgcolor", "#00ff00"}});
    struct Case {
        const char* name;
        Map image;
        QColor probe;
    };
    const Case cases[] = {
        {"no src", ctl("Image", 1), errorRed},
        {"undecodable bytes", ctl("Image", 1, {{"src", Bytes{1, 2, 3, 4}}}), errorRed},
        {"missing file", ctl("Image", 1, {{"src", "/nonexistent/picture.png"}}), errorRed},
        {"missing file with error content",
         ctl("Image", 1, {{"src", "/nonexistent/picture.png"}, {"error_content", green}}), QColor(0, 255, 0)},
        {"unsupported source", ctl("Image", 1, {{"src", 42}}), errorRed},
        // A device would be read forever: only regular files are pictures.
        {"device instead of a file", ctl("Image", 1, {{"src", "/dev/zero"}}), errorRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.show(alone(c.image));
        // There is no waiting here: these failures need no network and must show as soon as the
        // control does.
        EXPECT_TRUE(near<8>(h.pixel({3, 3}), c.probe)) << h.pixel({3, 3}).name().toStdString();
    }
}

TEST_F(ImagesTest, UnreachableUrlShowsErrorContent) {
    LocalHttpServer server(dir.path());  // serves an empty folder: every picture is a 404
    ASSERT_GT(server.port(), 0);
    const Map green = ctl("Container", 2, {{"width", 30}, {"height", 30}, {"bgcolor", "#00ff00"}});
    h.show(alone(ctl("Image", 1, {{"src", server.url("absent.png").toStdString()}, {"error_content", green}})));
    // The 404 arrives in the background, so unlike the local failures this one has to be waited
    // for.
    EXPECT_TRUE(waitFor([&] { return near<8>(h.pixel({15, 15}), QColor(0, 255, 0)); }));
}

TEST_F(ImagesTest, AvatarShowsTextOrImageAndReportsFailures) {
    h.show(alone(ctl("CircleAvatar", 1, {{"content", "AB"}, {"bgcolor", "#0000ff"}, {"radius", 30}})));
    // The size is twice the radius. The point (30, 5) is inside the circle but well above the
    // centred letters, so it reads the background.
    EXPECT_EQ(h.geometry(1).size(), QSizeF(60, 60));
    EXPECT_TRUE(near<8>(h.pixel({30, 5}), Qt::blue));
    EXPECT_TRUE(near<8>(h.pixel({2, 2}), Qt::white));  // outside the circle

    h.show(alone(ctl("CircleAvatar", 1, {{"foreground_image_src", bytesOf(png({10, 10}, Qt::red))}})));
    // Without a radius the avatar is 40 x 40, whatever the size of the picture, here 10 x 10.
    EXPECT_EQ(h.geometry(1).size(), QSizeF(40, 40));
    EXPECT_TRUE(near<8>(h.pixel({20, 20}), Qt::red));

    h.clearSent();
    h.show(alone(ctl("CircleAvatar", 1, {{"foreground_image_src", "/nonexistent/a.png"},
                                         {"on_image_error", true}})));
    const auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "image_error");
    // The event says which image failed, not which path was tried.
    EXPECT_EQ(events[0].data, Value("foreground"));
}

// ---- raw frames ------------------------------------------------------------------------------------

// A data channel the test drives by hand: pushes frames in, records what the client sends back.
struct FakeChannel final : DataChannel {
    std::int64_t id() const override { return 7; }
    // Holds a single listener, so a second listen() would replace the first. The done callback is
    // dropped, which means close() notifies nobody.
    ListenerId listen(OnMessage m, OnDone) override {
        onMessage = std::move(m);
        return 1;
    }
    void unlisten(ListenerId) override { onMessage = nullptr; }
    // The message is recorded even after closing; only the return value tells the caller that the
    // channel is closed.
    bool send(std::span<const std::uint8_t> m) override {
        sent.emplace_back(m.begin(), m.end());
        return !closed;
    }
    void close() override { closed = true; }
    bool isClosed() const override { return closed; }
    // Delivers the frame synchronously. It needs a listener, so use it only between listen() and
    // unlisten().
    void push(const Bytes& frame) { onMessage(frame); }
    OnMessage onMessage;
    std::vector<Bytes> sent;
    bool closed = false;
};

// Keeps a shared reference to the channel it last opened, so the test can drive it and can still
// read its state after the control has let go.
struct FakeFactory final : DataChannelFactory {
    std::shared_ptr<DataChannel> open() override {
        channel = std::make_shared<FakeChannel>();
        return channel;
    }
    std::shared_ptr<FakeChannel> channel;
};

struct RecordingChannel final : RuvoBackendChannel {
    explicit RecordingChannel(std::vector<QByteArray>* sent) : sent(sent) {}
    // Reports the connection at once, from inside connect(), so the test needs no event loop to
    // get connected.
    void connect(OnConnected done) override { done(QString()); }
    void send(const QByteArray& packet) override { sent->push_back(packet); }
    void disconnect() override {}
    bool isLocalConnection() const override { return true; }
    int defaultReconnectIntervalMs() const override { return 1000; }
    // Not owned: the vector belongs to the test and must outlive the backend that holds this
    // channel.
    std::vector<QByteArray>* sent;
};

// Builds opcode 4, then width and height as 4 little-endian bytes each, then RGBA pixels. The
// pixel byte count is a separate argument so that a frame can contradict its header: 2 x 2 needs
// 16 bytes, and the test also sends 15.
Bytes rawFrame(std::uint32_t w, std::uint32_t h, std::size_t pixelBytes, QColor color) {
    Bytes f{4};
    // The lowest byte goes first, so a width of 2 becomes 2, 0, 0, 0.
    for (std::uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    for (std::size_t i = 0; i < pixelBytes; ++i) {
        const int ch = static_cast<int>(i % 4);
        f.push_back(static_cast<std::uint8_t>(ch == 0 ? color.red() : ch == 1 ? color.green() : ch == 2 ? color.blue() : 255));
    }
    return f;
}

TEST(RawImageTest, FramesAreShownInOrderAndEachIsAcknowledged) {
    RenderHarness h({400, 300});
    auto factory = std::make_shared<FakeFactory>();
    std::vector<QByteArray> packets;
    RuvoBackendOptions options;
    options.pageUrl = "tcp://test";
    options.dataChannelFactory = factory;
    options.channelBuilder = [&packets](RuvoBackendChannel::OnDisconnect, RuvoBackendChannel::OnPacket) {
        return std::unique_ptr<RuvoBackendChannel>(std::make_unique<RecordingChannel>(&packets));
    };
    auto backend = RuvoBackend::create(std::move(options));
    backend->connect();
    backend->handleMessage(Message{MessageAction::registerClient, Map{{"page_patch", Map{}}}});
    // Forgets the packets of the connection phase, so the first one left is the control's own
    // announcement.
    packets.clear();

    // The control is built by hand instead of through h.show(), because it must belong to the
    // backend that holds the fake factory.
    auto control = Control::fromMap(
        alone(ctl("RawImage", 1, {{"width", 100}, {"height", 100}, {"fit", "fill"}, {"on_data_channel_open", true}})), backend);
    h.root().setControl(control);
    h.frame();
    ASSERT_TRUE(factory->channel);
    // The reference stays valid to the end because the factory keeps the channel alive.
    FakeChannel& channel = *factory->channel;

    // The channel is announced once.
    ASSERT_EQ(packets.size(), 1u);
    // The first byte of a packet is not part of the msgpack data, so decoding starts one byte
    // later.
    const auto* p = reinterpret_cast<const std::uint8_t*>(packets[0].constData());
    const Message open = Message::fromList(decodeMsgpack({p + 1, static_cast<std::size_t>(packets[0].size() - 1)}));
    EXPECT_EQ(open.body.get("name").asString(), "data_channel_open");
    EXPECT_EQ(open.body.get("data"), Value(Map{{"channel_name", "frames"}, {"channel_id", 7}}));

    struct Step {
        const char* name;
        Bytes frame;
        QColor expected;  // the centre after the frame
    };
    const QByteArray greenPng = png({4, 4}, Qt::green);
    Bytes encoded{1};
    encoded.insert(encoded.end(), greenPng.begin(), greenPng.end());
    // The order matters: a refused frame must leave the picture of the step before, so its
    // expected colour is that of the last good frame. The clear comes last and leaves the white
    // window.
    const Step steps[] = {
        {"raw 2x2 blue", rawFrame(2, 2, 16, Qt::blue), Qt::blue},
        {"raw with 15 pixel bytes keeps the old image", rawFrame(2, 2, 15, Qt::red), Qt::blue},
        {"zero width is refused", rawFrame(0, 2, 0, Qt::red), Qt::blue},
        {"encoded png", encoded, Qt::green},
        {"undecodable bytes keep the old image", Bytes{1, 9, 9, 9}, Qt::green},
        {"unknown opcode", Bytes{9, 0}, Qt::green},
        {"clear", Bytes{3, 0}, Qt::white},
    };
    std::size_t acks = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        channel.push(s.frame);
        h.frame();
        ++acks;
        // Exactly one acknowledgement per frame, refused ones included; a sender that waits for it
        // would otherwise stall on a bad frame.
        ASSERT_EQ(channel.sent.size(), acks);
        EXPECT_EQ(channel.sent.back(), Bytes{0xFF});
        EXPECT_TRUE(near<8>(h.pixel({50, 50}), s.expected)) << h.pixel({50, 50}).name().toStdString();
    }

    // While the window is hidden frames are acknowledged at once and only the newest is kept;
    // it is shown when the window comes back, without a second acknowledgement.
    h.window().hide();
    // Lets the window process the hide before frames arrive, so they meet a hidden window.
    QCoreApplication::processEvents();
    channel.push(rawFrame(2, 2, 16, Qt::red));
    channel.push(rawFrame(2, 2, 16, Qt::green));
    EXPECT_EQ(channel.sent.size(), acks + 2);
    h.window().show();
    h.frame();
    // The count is the same as before the window came back, so drawing the kept frame sent nothing
    // more.
    EXPECT_EQ(channel.sent.size(), acks + 2);
    EXPECT_TRUE(near<8>(h.pixel({50, 50}), Qt::green)) << h.pixel({50, 50}).name().toStdString();
    // Proof that hidden frames were not applied on arrival: a good frame followed by a bad one
    // leaves the bad one as the newest, so nothing new is shown on restore.
    h.window().hide();
    QCoreApplication::processEvents();
    channel.push(rawFrame(2, 2, 16, Qt::blue));
    channel.push(rawFrame(2, 2, 15, Qt::blue));
    h.window().show();
    h.frame();
    // Both hidden rounds together added two acknowledgements each. The total includes the short
    // frame that was never drawn.
    EXPECT_EQ(channel.sent.size(), acks + 4);
    // Green is left from the round before. Blue here would mean that the good frame had been
    // applied while the window was hidden.
    EXPECT_TRUE(near<8>(h.pixel({50, 50}), Qt::green)) << h.pixel({50, 50}).name().toStdString();

    h.root().setControl(nullptr);
    h.frame();
    // The root has already let go, so this drops the test's own reference to the control; the
    // channel is expected to close once the pump has run.
    control.reset();
    h.pump(50);
    EXPECT_TRUE(channel.closed);
    backend->dispose();
}

}  // namespace
}  // namespace qm
