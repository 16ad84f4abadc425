// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/Updater.h"

#include "app/l10n/L10n.h"
#include "app/platform/Prefs.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QVersionNumber>

namespace tamsu::app {

namespace {

// Fetches a small JSON document naming a release, checks it strictly and reports the outcome in a
// message box or to a callback. The address passes one check before the request, and the reply's
// version and page pass others before a release exists. Every failure, from a refused address to a
// malformed body, reaches the same closure as an empty optional. The version shown and the page
// opened come from the reply, hence the narrow forms they must have.
constexpr const char* builtInFeed = "https://tamsu.app/releases/latest.json";
constexpr qint64 maxFeed = 64 * 1024;
constexpr int timeoutMs = 10000;
// Longer than any version we will ever number; a longer one is not a version.
constexpr qsizetype maxVersion = 32;

// Digits in dot-separated groups, nothing else: the version is shown to the user, so it must
// not carry markup, words or links of the feed's choosing.
bool isVersion(const QString& text)
{
    if (text.isEmpty() || text.size() > maxVersion) {
        return false;
    }
    // True just after a digit, so a dot needs a digit before it and the text cannot end in a dot:
    // "1.2.0" passes, while ".1", "1..2" and "1." fail.
    bool digitBefore = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digitBefore = true;
        } else if (c == u'.' && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

} // namespace

Updater::Updater(QObject* parent)
    : QObject(parent)
{}

Updater::~Updater() = default;

QUrl Updater::feed()
{
    // An empty stored text counts as absent and gives the built-in address.
    const auto stored = Prefs::shared().text("updateFeedURL");
    return QUrl(QString::fromStdString(stored && !stored->empty() ? *stored : builtInFeed));
}

bool Updater::acceptable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback());
}

bool Updater::isDownloadPage(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

std::optional<Updater::Release> Updater::parse(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    // A missing or non-string value becomes an empty string, which the checks below refuse.
    const QString version = object.value(QStringLiteral("version")).toString();
    const QUrl page(object.value(QStringLiteral("url")).toString());
    if (!isVersion(version) || !isDownloadPage(page)) {
        return std::nullopt;
    }
    return Release{version, page};
}

bool Updater::isNewer(const QString& a, const QString& b)
{
    // Segments compare as numbers, not text: 1.10.0 is later than 1.9.0. An equal version is not
    // newer.
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b)) >
           0;
}

void Updater::check(QWidget* window, std::function<void(std::optional<Release>)> done)
{
    const QUrl url = feed();
    // The window may be destroyed while the request runs; the QPointer then turns null and the box
    // opens without a parent.
    auto finish = [window = QPointer<QWidget>(window), done](std::optional<Release> release) {
        if (done) {
            done(release);
            return;
        }
        auto* box = new QMessageBox(window);
        // open() below returns at once, so the box must outlive this call and delete itself when
        // closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // The version comes from the feed: never let the box read it as markup.
        box->setTextFormat(Qt::PlainText);
        box->setWindowTitle(L10n::t(QStringLiteral("updateTitle")));
        if (!release) {
            box->setText(L10n::t(QStringLiteral("updateFailed")));
        } else if (!isNewer(release->version, QStringLiteral(TAMSU_VERSION))) {
            box->setText(L10n::fill(QStringLiteral("updateLatest"), QStringLiteral(TAMSU_VERSION)));
        } else {
            box->setText(L10n::fill(QStringLiteral("updateAvailable"), release->version));
            QPushButton* open =
                box->addButton(L10n::t(QStringLiteral("updateDownload")), QMessageBox::AcceptRole);
            box->addButton(L10n::t(QStringLiteral("cancel")), QMessageBox::RejectRole);
            const QUrl page = release->page;
            // The page is captured by value because the click comes after the release is gone.
            QObject::connect(open, &QPushButton::clicked, box, [page] {
                if (isDownloadPage(page)) {
                    QDesktopServices::openUrl(page);
                }
            });
        }
        box->open();
    };
    // Here the outcome is delivered before check returns; otherwise it comes later from the event
    // loop.
    if (!acceptable(url)) {
        finish(std::nullopt);
        return;
    }
    if (!network) {
        network = new QNetworkAccessManager(this);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network->get(request);
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        // Aborting makes the reply finish with an error, so an oversized body ends as a failed
        // check and is never parsed.
        if (reply->bytesAvailable() > maxFeed) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, finish] {
        // The reply is still emitting this signal, so its deletion waits for the event loop.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            finish(std::nullopt);
            return;
        }
        finish(parse(reply->readAll()));
    });
}

} // namespace tamsu::app
