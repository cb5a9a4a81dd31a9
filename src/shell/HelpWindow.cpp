/*
 * Runs the help window. It fetches one page over the network and shows it in a read-only text
 * browser, falling back to a built-in page when the request fails or times out. load starts the
 * request and a timer; whichever of pageArrived or the timeout comes first for the current reply
 * clears reply_, so the other one does nothing. showPage keeps the text, and applyZoom rebuilds
 * the document from it at the current zoom. Clicks and Ctrl keys arrive through linkClicked,
 * eventFilter and keyPressEvent.
 */
#include "shell/HelpWindow.h"

#include "shell/BannerView.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

std::optional<HelpZoomKey> helpZoomKeyFor(int key, Qt::KeyboardModifiers modifiers) {
    // Ctrl must be held; other modifiers such as Shift are allowed alongside it.
    if (!(modifiers & Qt::ControlModifier)) {
        return std::nullopt;
    }
    switch (key) {
    case Qt::Key_Plus:
    // = counts as zoom in as well, so Ctrl with the unshifted key works too.
    case Qt::Key_Equal:
        return HelpZoomKey::zoomIn;
    case Qt::Key_Minus:
        return HelpZoomKey::zoomOut;
    case Qt::Key_0:
        return HelpZoomKey::reset;
    default:
        return std::nullopt;
    }
}

double helpZoomAfter(double zoomLevel, HelpZoomKey key) {
    switch (key) {
    case HelpZoomKey::zoomIn:
        // Each step is clamped to the limits, so zooming in at the maximum leaves the level where
        // it is.
        return std::min(zoomLevel + kHelpZoomStep, kHelpZoomMax);
    case HelpZoomKey::zoomOut:
        return std::max(zoomLevel - kHelpZoomStep, kHelpZoomMin);
    case HelpZoomKey::reset:
        return 1.0;
    }
    return zoomLevel;
}

// Only these four characters are replaced; "a<b" becomes "a&lt;b" and everything else is copied
// unchanged.
QString escapeHtml(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Every inserted value is escaped, so an error text containing markup shows up as plain
// characters.
QString helpFallbackPage(const QString& errorDescription, const QString& host) {
    return QStringLiteral(
               "<!DOCTYPE html>\n"
               "<html>\n"
               "<head>\n"
               "<meta charset=\"UTF-8\">\n"
               "<title>Wavestow Help</title>\n"
               "<style>\n"
               "body { font-family: -apple-system, system-ui, sans-serif; background: #f5f5f5; "
               "color: #333; padding: 60px 40px; max-width: 600px; margin: 0 auto; "
               "line-height: 1.5; }\n"
               "h1 { color: #B85A10; font-weight: 600; }\n"
               "code { background: #eaeaea; padding: 2px 6px; border-radius: 3px; "
               "font-size: 0.95em; }\n"
               ".err { color: #888; font-size: 12px; margin-top: 40px; "
               "font-family: ui-monospace, Menlo, monospace; }\n"
               "</style>\n"
               "</head>\n"
               "<body>\n"
               "<h1>Help is currently unavailable</h1>\n"
               "<p>Wavestow couldn't load the help documentation from <code>") +
           escapeHtml(host) +
           QStringLiteral("</code>.</p>\n"
                          "<p>This usually means your internet connection is offline, or the ") +
           escapeHtml(QString::fromLatin1(kMakerName)) +
           QStringLiteral(" website is temporarily unreachable. Please check your connection "
                          "and try again.</p>\n"
                          "<p class=\"err\">") +
           escapeHtml(errorDescription) +
           QStringLiteral("</p>\n"
                          "</body>\n"
                          "</html>\n");
}

// The scheme is compared in lower case, so "HTTP" passes. Other schemes such as file or mailto,
// and addresses without a host, are refused.
bool isBrowserLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

HelpPageView::HelpPageView(QWidget* parent) : QTextBrowser(parent) {
    // With link opening off, every click reaches anchorClicked and so linkClicked, and the browser
    // never navigates on its own.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

// An empty answer means the page's images and style sheets are never fetched; only the text is
// shown.
QVariant HelpPageView::loadResource(int, const QUrl&) {
    return {};
}

namespace {

// Scales every font size the document sets (in points or pixels) by factor; text without
// a size of its own follows the document's default font.
void scaleFontSizes(QTextDocument& document, double factor) {
    struct Change {
        int position, length;
        QTextCharFormat format;
    };
    // The changes are gathered first and applied after the walk, because merging formats can split
    // or join the fragments being walked.
    std::vector<Change> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            QTextCharFormat scaled;
            if (format.hasProperty(QTextFormat::FontPointSize)) {
                scaled.setFontPointSize(format.fontPointSize() * factor);
            }
            if (format.hasProperty(QTextFormat::FontPixelSize)) {
                scaled.setProperty(
                    QTextFormat::FontPixelSize,
                    std::max(1, qRound(format.intProperty(QTextFormat::FontPixelSize) * factor)));
            }
            if (!scaled.properties().isEmpty()) {
                changes.push_back({fragment.position(), fragment.length(), scaled});
            }
        }
    }
    for (const Change& change : changes) {
        QTextCursor cursor(&document);
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(change.format);
    }
}

QString timeoutText(int timeoutMs) {
    // Up to three significant digits: 15000 ms reads "15" and 2500 ms reads "2.5".
    return QStringLiteral("The help page did not answer within %1 seconds.")
        .arg(QString::number(timeoutMs / 1000.0, 'g', 3));
}

} // namespace

WavestowHelpWindow::WavestowHelpWindow(HelpWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
    // Any service left unset gets a default here: a network manager owned by the window, the
    // system clock, or the desktop's URL opener.
    if (!services_.network) {
        services_.network = new QNetworkAccessManager(this);
    }
    if (!services_.clock) {
        services_.clock = &Clock::system();
    }
    if (!services_.openInBrowser) {
        services_.openInBrowser = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
    setWindowTitle(QStringLiteral("Wavestow Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    helpWebView_ = new HelpPageView(this);
    layout->addWidget(helpWebView_);
    // The unzoomed font is kept so every zoom scales from it instead of from an already scaled
    // size.
    baseFont_ = helpWebView_->document()->defaultFont();
    helpWebView_->installEventFilter(this);
    connect(helpWebView_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { linkClicked(link); });
}

WavestowHelpWindow::~WavestowHelpWindow() {
    // The timer is cancelled and the reply disconnected before it is aborted, so neither can call
    // back into a window being destroyed.
    if (timeout_) {
        timeout_->cancel();
    }
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void WavestowHelpWindow::setZoomLevel(double zoomLevel) {
    zoomLevel_ = zoomLevel;
    applyZoom();
}

void WavestowHelpWindow::load(const QUrl& url) {
    if (!url.isValid() || !isBrowserLink(url)) {
        return;
    }
    // Set before the reply arrives, so links resolve against the requested page even while it
    // loads.
    pageUrl_ = url;
    QNetworkRequest request(url);
    // Never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = services_.network->get(request);
    // A newer load replaces reply_. The older reply's finished and timeout callbacks then see a
    // different reply and do nothing.
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { pageArrived(reply); });
    QPointer<QNetworkReply> guarded(reply);
    timeout_ = services_.clock->startTimer(services_.timeoutMs, this, [this, guarded] {
        // Stops when the reply is already freed, or when it finished or was replaced; pageArrived
        // clears reply_ in both cases.
        if (!guarded || guarded != reply_) {
            return;
        }
        guarded->disconnect(this);
        guarded->abort();
        guarded->deleteLater();
        reply_ = nullptr;
        loadFallbackPage(timeoutText(services_.timeoutMs));
    });
}

void WavestowHelpWindow::pageArrived(QNetworkReply* reply) {
    // Every reply is freed, including stale ones that are no longer current.
    reply->deleteLater();
    if (reply != reply_) {
        return;
    }
    reply_ = nullptr;
    if (timeout_) {
        timeout_->cancel();
    }
    if (reply->error() != QNetworkReply::NoError) {
        loadFallbackPage(reply->errorString());
        return;
    }
    const QByteArray body = reply->readAll();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // A missing content type counts as HTML; any other type without "html" in it is shown as plain
    // text.
    const bool isHtml = contentType.isEmpty() || contentType.contains(QLatin1String("html"));
    // The charset comes from the body's byte order mark or meta tag; when neither gives a valid
    // decoder, UTF-8 is used.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringDecoder::Utf8);
    }
    const QUrl finalUrl = reply->url();
    if (isBrowserLink(finalUrl)) {
        pageUrl_ = finalUrl; // after redirects
    }
    showingFallback_ = false;
    showPage(decoder.decode(body), isHtml);
}

void WavestowHelpWindow::loadFallbackPage(const QString& errorDescription) {
    // The fallback names the host of the configured help address, not the address that failed.
    const QString host = QUrl(QString::fromLatin1(kHelpPageAddress)).host();
    showingFallback_ = true;
    showPage(helpFallbackPage(errorDescription, host), true);
}

void WavestowHelpWindow::showPage(const QString& text, bool isHtml) {
    pageText_ = text;
    pageIsHtml_ = isHtml;
    applyZoom();
}

void WavestowHelpWindow::applyZoom() {
    QTextDocument& document = *helpWebView_->document();
    QScrollBar* scroll = helpWebView_->verticalScrollBar();
    // The scroll position is kept as a fraction of the range, since the range changes with the
    // font size. Halfway down stays halfway down.
    const double position =
        scroll->maximum() > 0 ? double(scroll->value()) / scroll->maximum() : 0.0;
    QFont font = baseFont_;
    if (font.pixelSize() > 0) {
        // A font set in pixels scales in pixels and one set in points in points; a 13 px font at
        // zoom 1.2 becomes 16 px.
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * zoomLevel_)));
    } else {
        font.setPointSizeF(font.pointSizeF() * zoomLevel_);
    }
    document.setDefaultFont(font);
    // The fallback page gets no base address, since its text was not loaded from the help site.
    document.setBaseUrl(showingFallback_ ? QUrl() : pageUrl_);
    // Setting the text again rebuilds the document from the original sizes, so scaleFontSizes
    // never multiplies an already scaled size.
    if (pageIsHtml_) {
        helpWebView_->setHtml(pageText_);
    } else {
        helpWebView_->setPlainText(pageText_);
    }
    if (zoomLevel_ != 1.0) {
        scaleFontSizes(document, zoomLevel_);
    }
    scroll->setValue(qRound(position * scroll->maximum()));
}

void WavestowHelpWindow::linkClicked(const QUrl& link) {
    // A link within the page only scrolls to its anchor.
    if (link.scheme().isEmpty() && link.host().isEmpty() && link.path().isEmpty() &&
        link.hasFragment()) {
        helpWebView_->scrollToAnchor(link.fragment());
        return;
    }
    // A relative link is resolved against the page's address, which is the address after redirects
    // once the page has arrived.
    const QUrl target = pageUrl_.isValid() ? pageUrl_.resolved(link) : link;
    if (isBrowserLink(target)) {
        services_.openInBrowser(target);
    }
}

bool WavestowHelpWindow::handleZoomKey(const QKeyEvent& key) {
    const auto zoomKey = helpZoomKeyFor(key.key(), key.modifiers());
    if (!zoomKey) {
        return false;
    }
    setZoomLevel(helpZoomAfter(zoomLevel_, *zoomKey));
    return true;
}

bool WavestowHelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == helpWebView_) {
        const auto type = event->type();
        // Key presses aimed at the page view are intercepted here, since the text browser would
        // otherwise consume them before the window's keyPressEvent.
        if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
            const auto& key = *static_cast<QKeyEvent*>(event);
            if (!helpZoomKeyFor(key.key(), key.modifiers())) {
                return false;
            }
            if (type == QEvent::ShortcutOverride) {
                // Accepting the override keeps a menu shortcut on the same keys from taking it,
                // and the key then comes back as a KeyPress.
                event->accept(); // a zoom key, not a menu key
                return true;
            }
            return handleZoomKey(key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WavestowHelpWindow::keyPressEvent(QKeyEvent* event) {
    // Covers key presses that reach the window itself rather than the page view; keys that are not
    // zoom keys go on to QWidget.
    if (!handleZoomKey(*event)) {
        QWidget::keyPressEvent(event);
    }
}
