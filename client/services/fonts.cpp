/*
 * Turns a font file, on disk or behind http(s), into an application font that answers to the
 * family name the caller chose. Both routes read the whole file into memory and pass the bytes to
 * one install step, whose empty string means success. The disk route finishes before the call
 * returns, while the download finishes later on the Qt loop. A static set records each family and
 * source pair when its load begins.
 */
#include "services/fonts.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <set>
#include <utility>

#include "protocol/debug.h"

namespace qm {

namespace {

// Registers the font data and makes `family` name it, whatever family the file declares.
std::string install(const std::string& family, const QByteArray& data) {
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id < 0) return "not a font file";
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    const QString alias = QString::fromStdString(family);
    // An alias is needed only when the file does not declare the requested name itself: data
    // declaring "Foo Sans" loaded as "Body" makes a QFont for "Body" resolve to "Foo Sans".
    if (!families.isEmpty() && !families.contains(alias)) QFont::insertSubstitution(alias, families.front());
    return {};
}

QNetworkAccessManager& network() {
    // Created on first use and never deleted, so its destructor cannot run during static teardown.
    static auto* manager = new QNetworkAccessManager();
    return *manager;
}

}  // namespace

void loadFont(const std::string& family, const std::string& source, const std::string& assetsDir,
              std::function<void(const std::string&)> done) {
    static std::set<std::pair<std::string, std::string>> loaded;
    // The pair is recorded before the outcome is known; a repeat returns here without calling
    // `done`.
    if (!loaded.insert({family, source}).second) return;
    auto finish = [family, done](const std::string& error) {
        if (!error.empty()) debugPrint("Error loading font " + family + ": " + error);
        if (done) done(error);
    };
    const QUrl url(QString::fromStdString(source));
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        debugPrint("Load font from URL: " + source);
        QNetworkReply* reply = network().get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, family, source, finish] {
            // Deletion is deferred because this runs inside the reply's own signal.
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() != QNetworkReply::NoError || status != 200)
                return finish("Failed to load font " + source);
            const std::string error = install(family, reply->readAll());
            if (error.empty()) debugPrint("Font loaded from URL: " + source);
            finish(error);
        });
        return;
    }
    QString path = QString::fromStdString(source);
    // With `assetsDir` "/app/assets", "fonts/a.ttf" becomes "/app/assets/fonts/a.ttf"; with it
    // empty, the path stays relative to the working directory.
    if (QDir::isRelativePath(path) && !assetsDir.empty()) path = QDir(QString::fromStdString(assetsDir)).filePath(path);
    debugPrint("Load font from file: " + path.toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return finish("cannot read " + path.toStdString());
    const std::string error = install(family, file.readAll());
    if (error.empty()) debugPrint("Font loaded from file: " + path.toStdString());
    finish(error);
}

}  // namespace qm
