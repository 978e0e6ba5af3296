/*
 * Prepares the process, connects it to the embedded Python program and reacts when that program
 * ends. prepareApp() has to run first: it chooses between developer and packaged mode and, in the
 * latter, fills the shared StartupState with the directories, environment variables and bridges
 * that runPython() reads. runPython() then builds the bootstrap script, starts the interpreter
 * through BrindlePython and listens on the exit bridge. Exit code 100 passes the console text to
 * the caller, while other codes end the process.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <utility>

#include "protocol/debug.h"

extern char** environ;

namespace qm {

// The script text with placeholders such as {argv}, which bootstrapScript() fills in.
extern const char kBootstrapTemplate[];

// ---- EnvironmentMap ------------------------------------------------------------------

EnvironmentMap EnvironmentMap::fromProcess() {
    EnvironmentMap env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry(*e);
        // Only the first '=' splits: A=b=c gives key A and value b=c. Entries without '=' or
        // without a name are dropped.
        const auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        env.set(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

// Linear search. The pointer leads into entries_, so a later set() of the same key changes the
// text behind it.
const std::string* EnvironmentMap::find(const std::string& key) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return &v;
    return nullptr;
}

// Replaces the value in place, so a key keeps its position and is not entered twice.
void EnvironmentMap::set(const std::string& key, std::string value) {
    for (auto& [k, v] : entries_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

// A value already present wins, even an empty one.
bool EnvironmentMap::addIfAbsent(const std::string& key, std::string value) {
    if (contains(key)) return false;
    entries_.emplace_back(key, std::move(value));
    return true;
}

// ---- StartupState --------------------------------------------------------------------

EnvironmentMap& StartupState::environmentVariables() {
    if (!environment_) environment_ = EnvironmentMap::fromProcess();
    return *environment_;
}

ChannelBuilder StartupState::channelBuilder() const {
    // An empty builder means there is no bridge; prepareApp() creates one in packaged mode only.
    if (!protocolBridge) return {};
    return bridgeChannelBuilder(protocolBridge);
}

StartupState& startupState() {
    static StartupState* state = new StartupState();  // read by exit paths; never destroyed
    return *state;
}

// ---- BrindlePython -------------------------------------------------------------------

std::string BrindlePython::executablePath() {
    // canonical() yields the real file, so after a start through a symbolic link the directories
    // beside the executable are still found.
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) return exe.string();
    return QCoreApplication::applicationFilePath().toStdString();
}

std::string BrindlePython::executableDir() { return std::filesystem::path(executablePath()).parent_path().string(); }

std::string BrindlePython::prepareApp() {
    const std::string dir = (std::filesystem::path(executableDir()) / "app").string();
    if (!std::filesystem::is_directory(dir)) throw std::runtime_error("App directory not found: " + dir);
    return dir;
}

std::string BrindlePython::findStdlibDir(const std::string& executableDir) {
    static const std::regex kStdlibName("^python3\\.\\d+$");
    std::error_code ec;
    for (std::filesystem::directory_iterator it(executableDir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code, so an entry whose type cannot be read is skipped without ending the
        // loop.
        std::error_code typeError;
        if (!it->is_directory(typeError)) continue;
        if (std::regex_match(it->path().filename().string(), kStdlibName)) return it->path().string();
    }
    throw std::runtime_error("brindle_python: no python3.<minor> stdlib dir found under " + executableDir);
}

std::vector<std::string> BrindlePython::modulePaths(const std::string& appDir, const std::string& executableDir,
                                                    const std::string& stdlibDir) {
    namespace fs = std::filesystem;
    // Python searches these in order, so a module in the app directory hides one of the same name
    // in the later directories, the standard library being last.
    return {appDir, (fs::path(appDir) / "__pypackages__").string(), (fs::path(executableDir) / "site-packages").string(),
            stdlibDir};
}

EnvironmentMap BrindlePython::runEnvironment(const std::vector<std::string>& modulePaths,
                                             const std::string& executableDir, const EnvironmentMap& environment) {
    std::string pythonPath;
    for (const auto& p : modulePaths) {
        // The separator goes between entries only: /a and /b give /a:/b.
        if (!pythonPath.empty()) pythonPath += ':';
        pythonPath += p;
    }
    EnvironmentMap env({{"PYTHONDONTWRITEBYTECODE", "1"},
                        {"PYTHONNOUSERSITE", "1"},
                        {"PYTHONUNBUFFERED", "1"},
                        // A locale name, not just a codeset: the whole process reads it,
                        // and fontconfig warns about a bare "UTF-8".
                        {"LC_CTYPE", "C.UTF-8"},
                        {"PYTHONHOME", executableDir},
                        {"PYTHONPATH", pythonPath},
                        // The bootstrap sets these three on the Python thread (SSL_CERT_FILE
                        // to certifi's bundle) while the UI thread is still starting its
                        // graphics, which reads the environment. Adding a variable moves the
                        // C environment array under such a reader and crashes it; replacing
                        // one does not. So they exist before the thread starts.
                        {"CRYPTOGRAPHY_OPENSSL_NO_LEGACY", "1"},
                        {"OPENBLAS_NUM_THREADS", "1"},
                        {"SSL_CERT_FILE", ""}});
    // Applied last, so a variable the caller already has replaces the default above.
    for (const auto& [k, v] : environment.entries()) env.set(k, v);
    return env;
}

// Returns nothing once the program has been started, or else a message to show. `script` is what
// gets run; `appPath` only serves to locate the app directory.
std::optional<std::string> BrindlePython::runProgram(const std::string& appPath, const EnvironmentMap& environment,
                                                     const std::string& script) {
    // 1. Where things are.
    const std::string exeDir = executableDir();
    // For example, /x/app/main.pyc gives /x/app.
    const std::string appDir = std::filesystem::path(appPath).parent_path().string();
    std::string stdlibDir;
    try {
        stdlibDir = findStdlibDir(exeDir);
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
    const auto paths = modulePaths(appDir, exeDir, stdlibDir);
    const EnvironmentMap env = runEnvironment(paths, exeDir, environment);

    // 2. The run configuration; the library copies it before returning.
    VaneBridge& library = VaneBridge::instance();
    library.initVaneApiDL();
    // The raw pointers below lead into `paths`, `env` and `script`. These must stay alive and
    // unchanged until run() returns, and the loops must go by reference, since pointers into loop
    // copies would dangle.
    std::vector<const char*> pathPtrs;
    for (const auto& p : paths) pathPtrs.push_back(p.c_str());
    pathPtrs.push_back(nullptr);
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [k, v] : env.entries()) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    // A null pointer ends each array, and keys[i] belongs to values[i], so both must grow
    // together.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    SpRunConfig config{};
    config.mode = 1;
    config.script = script.c_str();
    config.module_paths = pathPtrs.data();
    config.env_keys = env.entries().empty() ? nullptr : keys.data();
    config.env_values = env.entries().empty() ? nullptr : values.data();
    config.sync = 0;
    config.exit_port = 0;

    // 3. Started, or why not.
    const int result = library.run(config);
    if (result == 0) return std::nullopt;
    return "Python exited with code " + std::to_string(result);
}

// ---- desktop and preparation -----------------------------------------------------------

bool shouldHideWindowOnStart(bool hideWindowOnStart) {
    const char* env = std::getenv("RUVO_HIDE_WINDOW_ON_START");
    debugPrint("hideWindowOnStart: " + std::string(hideWindowOnStart ? "true" : "false"));
    debugPrint("hideWindowOnStartEnv: " + std::string(env != nullptr ? env : "null"));
    // Being set is enough: the variable's value is not looked at.
    return env != nullptr || hideWindowOnStart;
}

namespace {

void writePidFile(const std::string& path) {
    // QSaveFile writes to a temporary file and renames it on commit(), so a reader of the PID file
    // does not see half a number.
    QSaveFile file(QString::fromStdString(path));
    const QByteArray pid = QByteArray::number(static_cast<qint64>(getpid()));
    if (!file.open(QIODevice::WriteOnly) || file.write(pid) != pid.size() || !file.commit())
        throw std::runtime_error("Cannot write PID file " + path + ": " + file.errorString().toStdString());
}

std::string standardDir(QStandardPaths::StandardLocation location, const char* what) {
    const QString dir = QStandardPaths::writableLocation(location);
    if (dir.isEmpty()) throw std::runtime_error(std::string("Cannot find the ") + what + " directory");
    return dir.toStdString();
}

void makeDir(const std::string& dir) {
    // mkpath() also creates missing parents and counts an existing directory as success.
    if (!QDir().mkpath(QString::fromStdString(dir))) throw std::runtime_error("Cannot create directory " + dir);
}

}  // namespace

// A failing file or directory step throws std::runtime_error and leaves `state` filled up to that
// step.
void prepareApp(StartupState& state) {
    // 1. Debug output only with "--debug".
    state.args = state.originalArgs;
    bool debug = false;
    // erase() invalidates the iterator, so the loop stops at the first match. Removing the flag
    // keeps the positions used below stable: {"--debug", "url"} becomes {"url"}, with the address
    // at index 0.
    for (auto it = state.args.begin(); it != state.args.end(); ++it) {
        if (*it == "--debug") {
            state.args.erase(it);
            debug = true;
            break;
        }
    }
    setDebugPrintEnabled(debug);

    // 2. The window.
    if (state.setupDesktop) state.setupDesktop(shouldHideWindowOnStart(false));

    EnvironmentMap& env = state.environmentVariables();
    if (state.developerMode()) {
        // 3. Developer mode: the backend runs elsewhere.
        debugPrint("Ruvo app is running in Developer mode");
        // Arguments go by position: address, PID file, assets directory. The last two are
        // optional.
        state.pageUrl = state.args[0];
        if (state.args.size() >= 2) {
            debugPrint("Args contain a path to PID file: " + state.args[1] + "}");
            writePidFile(state.args[1]);
        }
        if (state.args.size() >= 3) {
            state.assetsDir = state.args[2];
            debugPrint("Args contain a path assets directory: " + state.args[2] + "}");
        }
    } else {
        // 4. Packaged mode: the app beside the executable, run in this process.
        state.appDir = BrindlePython::prepareApp();
        state.assetsDir = (std::filesystem::path(state.appDir) / "assets").string();

        const std::string dataDir =
            (std::filesystem::path(standardDir(QStandardPaths::AppDataLocation, "application support")) / "data")
                .string();
        makeDir(dataDir);
        // The Python program shares this process, so the relative paths it opens resolve in the
        // data directory.
        if (!QDir::setCurrent(QString::fromStdString(dataDir)))
            throw std::runtime_error("Cannot change to directory " + dataDir);
        const std::string cacheDir = standardDir(QStandardPaths::CacheLocation, "cache");
        const std::string tempDir = standardDir(QStandardPaths::TempLocation, "temporary");
        // The console capture is opened there before the program can report anything.
        makeDir(cacheDir);

        // addIfAbsent() throughout, so a value set outside before the start takes precedence.
        env.addIfAbsent("RUVO_APP_STORAGE_DATA", dataDir);
        env.addIfAbsent("RUVO_APP_STORAGE_CACHE", cacheDir);
        env.addIfAbsent("RUVO_APP_STORAGE_TEMP", tempDir);
        // runPython() puts this path into the script and reads the same file back when the program
        // exits with code 100.
        state.outLogFilename = (std::filesystem::path(cacheDir) / "console.log").string();
        env.addIfAbsent("RUVO_APP_CONSOLE", state.outLogFilename);
        env.addIfAbsent("RUVO_PLATFORM", "linux");
        // Adds the port numbers to `env`, so it has to come before the program is started with
        // that environment.
        state.pageUrl = initBridges(state, env);
    }
    // 5. Both modes.
    if (!state.assetsDir.empty()) env.addIfAbsent("RUVO_ASSETS_DIR", state.assetsDir);
}

// ---- bridges -----------------------------------------------------------------------------

std::string initBridges(StartupState& state, EnvironmentMap& environment) {
    // Three separate bridges: one for the page's traffic, one for the exit code and one for the
    // single first-frame signal. The program learns their port numbers as text from the
    // environment variables set below.
    auto protocol = std::make_shared<PythonBridge>();
    auto exit = std::make_shared<PythonBridge>();
    state.protocolBridge = protocol;
    state.exitBridge = exit;
    state.frameBridge = std::make_shared<PythonBridge>();
    VaneBridge::instance().signalVaneSession({{"protocol", protocol->port()}, {"exit", exit->port()}});
    environment.addIfAbsent("RUVO_VANE_BRIDGE_PORT", std::to_string(protocol->port()));
    environment.addIfAbsent("RUVO_VANE_BRIDGE_EXIT_PORT", std::to_string(exit->port()));
    environment.addIfAbsent("RUVO_VANE_BRIDGE_FRAME_PORT", std::to_string(state.frameBridge->port()));
    // Each call makes a new bridge with its own port. The dispose function holds a share of it, so
    // the bridge lives at least as long as the returned struct.
    state.embeddedBridgeFactory = [] {
        auto bridge = std::make_shared<PythonBridge>();
        EmbeddedVaneBridge embedded;
        embedded.port = bridge->port();
        embedded.channelBuilder = bridgeChannelBuilder(bridge);
        embedded.dataChannelFactory = std::make_shared<PythonBridgeDataChannelFactory>();
        embedded.dispose = [bridge] { bridge->close(); };
        return embedded;
    };
    return "vanebridge://" + std::to_string(protocol->port());
}

void announceFirstFrame(StartupState& state) {
    // Emptying frameBridge means the signal is tried once; a second call, or one where no bridge
    // was made, returns below. The local pointer keeps the bridge alive until it is closed.
    const std::shared_ptr<ByteBridge> bridge = std::exchange(state.frameBridge, nullptr);
    if (!bridge || bridge->isClosed()) return;
    bridge->send({});  // refused when the program listens for no such thing: nothing to do
    bridge->close();
}

// ---- the bootstrap script ----------------------------------------------------------------

std::string jsonString(const std::string& text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    std::string out = "\"";
    char buf[8];
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '"') out += "\\\"";
        else if (u == '\\') out += "\\\\";
        else if (u == '\n') out += "\\n";
        else if (u == '\r') out += "\\r";
        else if (u == '\t') out += "\\t";
        else if (u < 0x20 || u >= 0x7f) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
            out += buf;
        } else {
            out += static_cast<char>(u);
        }
    }
    return out + "\"";
}

std::string bootstrapScript(const std::string& outLogFilename, const std::vector<std::string>& argv,
                            const std::string& hostExecutable, const std::string& moduleName) {
    std::string argvJson = "[";
    // No arguments give a list holding one empty string, so reading its first element still works.
    if (argv.empty()) argvJson += "\"\"";
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) argvJson += ", ";
        argvJson += jsonString(argv[i]);
    }
    argvJson += "]";
    // The values are JSON text that already carries its own quotes or brackets.
    const std::pair<std::string_view, std::string> replacements[] = {
        {"{outLogFilename}", jsonString(outLogFilename)},
        {"{module_name}", jsonString(moduleName)},
        {"{argv}", argvJson},
        {"{host_executable}", jsonString(hostExecutable)},
    };
    // One pass, so replaced text is never searched again.
    const std::string_view tpl(kBootstrapTemplate);
    std::string out;
    out.reserve(tpl.size() + 512);
    std::size_t i = 0;
    while (i < tpl.size()) {
        bool replaced = false;
        // A brace that starts none of the keys is copied as it is, so ordinary braces in the
        // script survive. With {argv} at i = 40, the value is appended and i moves to 46.
        // compare() stops at the end of the template, so a late brace is harmless.
        if (tpl[i] == '{') {
            for (const auto& [key, value] : replacements) {
                if (tpl.compare(i, key.size(), key) == 0) {
                    out += value;
                    i += key.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += tpl[i++];
    }
    return out;
}

// ---- running the program -------------------------------------------------------------------

int parseExitCode(const std::string& text) {
    // Blank, malformed or overflowing text counts as 0: " 42\n" gives 42 and "-1" gives -1, but
    // "12x" gives 0.
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos) return 0;
    const auto end = text.find_last_not_of(" \t\r\n\f\v") + 1;
    int code = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    // from_chars() accepts a minus sign but not a plus.
    if (*first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, code, 10);
    if (ec != std::errc() || ptr != last) return 0;
    return code;
}

namespace {

// If hardExit() returns or throws, the process still ends here with `status`. _exit() does not
// write out stdio buffers, hence the flushes.
void defaultExit(int status) {
    try {
        VaneBridge::instance().hardExit(status);
    } catch (...) {
    }
    // No orderly teardown: the Python thread may still be running.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

// A missing or unreadable file gives empty text, so `done` is still called.
std::string readConsole(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).toStdString();
}

}  // namespace

// `done` runs at most once: with the reason when the start fails, or with the console text after
// exit code 100. The other exit codes go to exitProcess instead.
void runPython(StartupState& state, const std::vector<std::string>& args, PythonResult done) {
    // 1. The script.
    const std::string script = bootstrapScript(state.outLogFilename, args, BrindlePython::executablePath());
    // 2. The exit signal: the first message, an error or the end of the stream.
    struct ExitWatch {
        std::string buffer;
        // Set by whichever ending comes first; later ones see it and do nothing.
        bool handled = false;
        ByteBridge::ListenerId id = 0;
    };
    // Shared, because the listeners outlive this function and must see the same flag and listener
    // id.
    auto watch = std::make_shared<ExitWatch>();
    std::shared_ptr<ByteBridge> exitBridge = state.exitBridge;
    auto exitProcess = state.exitProcess ? state.exitProcess : std::function<void(int)>(defaultExit);
    const std::string console = state.outLogFilename;
    auto handle = [watch, exitBridge, exitProcess, console, done] {
        if (watch->handled) return;
        watch->handled = true;
        // The id is read through `watch` because listen() returns it only after this lambda has
        // been copied.
        if (exitBridge) exitBridge->unlisten(watch->id);
        const int code = parseExitCode(watch->buffer);
        // "100\n" keeps the window open and reports the console text. A stream that ends without a
        // message leaves the buffer empty, which parses as 0 and ends the process.
        if (code != 100) {
            exitProcess(code);
            return;
        }
        if (done) done(readConsole(console));
    };
    // Listening begins before the program starts, so even an immediate exit is noticed.
    if (exitBridge) {
        watch->id = exitBridge->listen(
            [watch, handle](const QByteArray& message) {
                watch->buffer += message.toStdString();  // one character per byte
                handle();
            },
            handle);
    }
    // 3. Started without waiting for the program; a failure to start is shown, not lost.
    std::optional<std::string> failed;
    try {
        failed = BrindlePython::runProgram((std::filesystem::path(state.appDir) / "main.pyc").string(),
                                           state.environmentVariables(), script);
    } catch (const std::exception& e) {
        // Exceptions become the same kind of message as a refused start, so both reach `done`
        // below.
        failed = std::string(e.what());
    }
    // If an exit signal was handled first, that outcome stands and this message is dropped.
    if (failed && !watch->handled) {
        watch->handled = true;
        if (exitBridge) exitBridge->unlisten(watch->id);
        if (done) done(*failed);
    }
}

bool pythonAlreadyRunning() { return VaneBridge::instance().isPythonInitialized(); }

void runPythonApp(StartupState& state, const std::vector<std::string>& args, PythonResult done) {
    // An interpreter already running is left alone; nothing is started and `done` is not called.
    if (pythonAlreadyRunning()) {
        debugPrint("Python already initialized (process reuse) — skipping BrindlePython.runProgram");
        return;
    }
    runPython(state, args, std::move(done));
}

// Calls `ended` once the process named by RUVO_OWNER_PID is gone. The application object must
// exist already, because the notifier or timer becomes its child and needs its event loop.
void watchOwnerProcess(std::function<void()> ended) {
    const char* text = std::getenv("RUVO_OWNER_PID");
    if (!text || !*text) return;
    pid_t pid = 0;
    const char* end = text + std::strlen(text);
    // The whole text must be a positive number: "123" passes, "123x" and "0" do not. For kill(),
    // zero and negative values would mean process groups, not one process.
    if (auto [p, ec] = std::from_chars(text, end, pid); ec != std::errc() || p != end || pid <= 0) return;
    auto* app = QCoreApplication::instance();
    // A process descriptor becomes readable when the process ends: no polling, and no
    // confusion with a later process that reuses the number.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, [notifier, fd, ended] {
            // The descriptor stays readable after the process ends, so the notifier is disabled
            // before it can fire again. It does not own the descriptor, which is closed here.
            notifier->setEnabled(false);
            ::close(fd);
            ended();
        });
        return;
    }
    // Already gone. `ended` is still called from the event loop, since main() passes quit(), which
    // has no effect before the loop runs.
    if (errno == ESRCH) {
        QTimer::singleShot(0, app, ended);
        return;
    }
    // Kernels without process descriptors: ask once a second.
    auto* timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, app, [timer, pid, ended] {
        // Signal 0 only tests for existence. EPERM means the process exists but belongs to another
        // user, so it counts as running.
        if (::kill(pid, 0) == 0 || errno == EPERM) return;
        timer->stop();
        ended();
    });
    timer->start(1000);
}

// main() calls this before creating the application and its threads, because setenv() must not run
// while another thread reads the environment. If no candidate fits, the variable stays as it was.
void ensureRuntimeDir() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) return;
    const uid_t uid = ::getuid();
    // The login manager's directory when it made one, else a private one in the temporary
    // folder (the system's is not ours to create).
    const std::pair<std::string, bool> candidates[] = {
        {"/run/user/" + std::to_string(uid), false},
        {QDir::tempPath().toStdString() + "/quillmoss-runtime-" + std::to_string(uid), true}};
    // The first fitting candidate wins: for user 1000, /run/user/1000 is tried before
    // quillmoss-runtime-1000 in the temporary folder.
    for (const auto& [dir, create] : candidates) {
        if (create) ::mkdir(dir.c_str(), 0700);  // fails harmlessly when it exists
        // lstat() looks at the path itself, so a symbolic link fails the directory test even if
        // its target would pass.
        struct stat st {};
        // Only a directory of ours that no one else can read will do.
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 0777) == 0700) {
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            return;
        }
    }
}

}  // namespace qm
