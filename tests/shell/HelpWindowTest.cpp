// The help window with a fake network and a manual clock: the page and its fallback, the
// time-out, zoom keys and limits, one window reused while open and freed when closed, links
// handed to the browser, and the Edit menu while the read-only page has the focus.
#include "shell/HelpWindow.h"
#include "shell/MenuBar.h"
#include "support/TestController.h"
#include "support/Wait.h"

#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

// A reply the test finishes by hand.
class FakeReply final : public QNetworkReply {
public:
    // The reply is opened read-only and unbuffered, so every read goes straight to readData.
    FakeReply(const QNetworkRequest& request, QObject* parent) : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Everything happens inside this call, including the finished signal. A window connected in
    // the same thread therefore handles the page before succeed returns, which lets tests check
    // the shown text right after.
    void succeed(const QByteArray& body, const QString& contentType = "text/html; charset=utf-8") {
        body_ = body;
        setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setFinished(true);
        emit finished();
    }
    // errorOccurred is emitted before finished, matching the order a network reply reports a
    // failure.
    void fail(NetworkError code, const QString& text) {
        setError(code, text);
        setFinished(true);
        emit errorOccurred(code);
        emit finished();
    }
    // The flag records any abort request. Only an unfinished reply reports a cancellation;
    // aborting a finished one emits nothing more.
    void abort() override {
        aborted = true;
        if (!isFinished()) {
            fail(OperationCanceledError, "Operation canceled");
        }
    }
    // This is the part of the body not yet read.
    qint64 bytesAvailable() const override { return body_.size() - read_; }
    bool isSequential() const override { return true; }
    bool aborted = false;

protected:
    // Copies up to max bytes from the read position and advances it. For example, with a 10-byte
    // body, read_ at 6 and max 8, it copies 4 bytes; once the body is drained it returns 0.
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, body_.size() - read_);
        memcpy(data, body_.constData() + read_, size_t(n));
        read_ += n;
        return n;
    }

private:
    QByteArray body_;
    qint64 read_ = 0;
};

// Each request gets a new FakeReply parented to the network. The reply is recorded so the test can
// finish it by hand, and its URL is kept in request order.
class FakeNetwork final : public QNetworkAccessManager {
public:
    // QPointer turns a reply deleted elsewhere into null instead of a dangling pointer, which lets
    // the time-out test assert the reply still exists.
    std::vector<QPointer<FakeReply>> replies;
    std::vector<QUrl> requested;

protected:
    // The operation and the outgoing data are ignored, so every request gets a GET-style reply.
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override {
        auto* reply = new FakeReply(request, this);
        replies.push_back(reply);
        requested.push_back(request.url());
        return reply;
    }
};

// The rig owns the clock and the network handed to the window, and it records the URLs the window
// sends to the browser.
struct HelpRig {
    ManualClock clock{1'780'000'000.0};
    FakeNetwork network;
    std::vector<QUrl> browsed;
    // The services hold pointers into the rig, so the rig must outlive the window. Each test
    // declares the rig first so it is destroyed last.
    HelpWindowServices services() {
        HelpWindowServices s;
        s.network = &network;
        s.clock = &clock;
        s.openInBrowser = [this](const QUrl& url) { browsed.push_back(url); };
        return s;
    }
};

// Reading the page as plain text lets checks ignore markup and see escaped characters as the
// reader does.
QString shownText(const WavestowHelpWindow& window) {
    return window.helpWebView()->toPlainText();
}

} // namespace

TEST(HelpWindow, ZoomKeysAndLimits) {
    EXPECT_EQ(helpZoomKeyFor(Qt::Key_Equal, Qt::ControlModifier), HelpZoomKey::zoomIn);
    EXPECT_EQ(helpZoomKeyFor(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier),
              HelpZoomKey::zoomIn);
    EXPECT_EQ(helpZoomKeyFor(Qt::Key_Minus, Qt::ControlModifier), HelpZoomKey::zoomOut);
    EXPECT_EQ(helpZoomKeyFor(Qt::Key_0, Qt::ControlModifier), HelpZoomKey::reset);
    // Without Ctrl, or with an unmapped key, there is no zoom command, and the empty optional
    // reads as false.
    EXPECT_FALSE(helpZoomKeyFor(Qt::Key_Plus, Qt::NoModifier));
    EXPECT_FALSE(helpZoomKeyFor(Qt::Key_Q, Qt::ControlModifier));

    HelpRig rig;
    WavestowHelpWindow window(rig.services());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.helpWebView()->setFocus();
    const double baseSize = window.helpWebView()->document()->defaultFont().pointSizeF();
    // Twenty zoom-in steps are more than enough to reach the upper limit, whatever the step size.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Equal, Qt::ControlModifier);
    }
    EXPECT_EQ(window.zoomLevel(), 3.0); // exactly the limit
    QTest::keyClick(window.windowHandle(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(window.zoomLevel(), 3.0);
    // The default font's point size scales linearly with the zoom level.
    EXPECT_DOUBLE_EQ(window.helpWebView()->document()->defaultFont().pointSizeF(), baseSize * 3);

    QTest::keyClick(window.windowHandle(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(window.zoomLevel(), 1.0);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Minus, Qt::ControlModifier);
    }
    // Six steps down from the reset level land exactly on the lower limit of 0.5.
    EXPECT_EQ(window.zoomLevel(), 0.5);
    QTest::keyClick(window.windowHandle(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(window.zoomLevel(), 0.5);
    // Bare Minus and 0 keys leave the zoom level unchanged.
    QTest::keyClick(window.windowHandle(), Qt::Key_Minus); // without Ctrl: nothing
    QTest::keyClick(window.windowHandle(), Qt::Key_0);
    EXPECT_EQ(window.zoomLevel(), 0.5);
}

TEST(HelpWindow, PageShownAndZoomScalesItsSizedTexts) {
    HelpRig rig;
    WavestowHelpWindow window(rig.services());
    window.load(QUrl(kHelpPageAddress));
    // Loading issues exactly one request, to the help page address.
    ASSERT_EQ(rig.network.replies.size(), 1u);
    EXPECT_EQ(rig.network.requested[0].toString(), QString(kHelpPageAddress));
    rig.network.replies[0]->succeed("<html><body><h1>Wavestow</h1><p "
                                    "style=\"font-size:20px\">Getting started</p></body></html>");
    EXPECT_TRUE(shownText(window).contains("Getting started"));
    EXPECT_FALSE(window.isShowingFallbackPage());
    window.setZoomLevel(2.0);
    // Block 0 is the heading and block 1 the paragraph. Zoom 2.0 doubles the paragraph's inline 20
    // px size to 40 px.
    const QTextBlock sized = window.helpWebView()->document()->findBlockByNumber(1);
    EXPECT_EQ(sized.begin().fragment().charFormat().intProperty(QTextFormat::FontPixelSize), 40);
    EXPECT_TRUE(shownText(window).contains("Getting started"));
}

TEST(HelpWindow, FallbackPageEscapesTheErrorText) {
    // The error text is HTML-escaped: <, >, & and " become entities. The host is wrapped in a code
    // element.
    const QString page = helpFallbackPage("bad <b>host</b> & \"quotes\"", "docs.example");
    EXPECT_TRUE(page.contains("bad &lt;b&gt;host&lt;/b&gt; &amp; &quot;quotes&quot;"));
    EXPECT_FALSE(page.contains("<b>"));
    EXPECT_TRUE(page.contains("<code>docs.example</code>"));
    EXPECT_TRUE(page.contains("<title>Wavestow Help</title>"));
    EXPECT_TRUE(page.contains("<meta charset=\"UTF-8\">"));
    EXPECT_TRUE(page.contains("<h1>Help is currently unavailable</h1>"));
    EXPECT_TRUE(page.contains("or the Kelvarin website is temporarily unreachable."));

    HelpRig rig;
    WavestowHelpWindow window(rig.services());
    window.load(QUrl(kHelpPageAddress));
    // A failed reply switches to the fallback page at once, inside the fail call.
    rig.network.replies[0]->fail(QNetworkReply::HostNotFoundError, "Host <www> & co not found");
    EXPECT_TRUE(window.isShowingFallbackPage());
    // Because the page escapes the message, the visible text shows the angle brackets and
    // ampersand as written.
    EXPECT_TRUE(shownText(window).contains("Host <www> & co not found")); // shown literally
    // The fallback names the site's host, not the requested page address.
    EXPECT_TRUE(shownText(window).contains("www.kelvarin.com"));
}

TEST(HelpWindow, ATimeOutShowsTheFallbackPageOnce) {
    HelpRig rig;
    WavestowHelpWindow window(rig.services());
    window.load(QUrl(kHelpPageAddress));
    // One second short of the time-out, the manual clock has not triggered the fallback.
    rig.clock.advance(kHelpPageTimeoutMs / 1000.0 - 1);
    EXPECT_FALSE(window.isShowingFallbackPage());
    rig.clock.advance(2);
    EXPECT_TRUE(window.isShowingFallbackPage());
    ASSERT_TRUE(rig.network.replies[0]);
    // Timing out aborts the pending reply rather than leaving it open.
    EXPECT_TRUE(rig.network.replies[0]->aborted);
    const QString text = shownText(window);
    EXPECT_TRUE(text.contains("did not answer within 15 seconds")) << text.toStdString();
    // The cancellation reported by that abort does not replace the time-out message.
    EXPECT_FALSE(text.contains("canceled")); // the abort shows nothing more
    // A time-out does not retry the request.
    EXPECT_EQ(rig.network.replies.size(), 1u);
}

TEST(HelpWindow, LinksGoToTheBrowserOnlyForHttpAndHttps) {
    HelpRig rig;
    WavestowHelpWindow window(rig.services());
    window.load(QUrl(kHelpPageAddress));
    rig.network.replies[0]->succeed("<p><a href=\"https://example.org/x\">x</a></p>");
    QTextBrowser* page = window.helpWebView();
    // Absolute http and https links go to the browser as they are. A relative link is resolved
    // against the documentation base before going to the browser. File, javascript and fragment
    // links are dropped.
    emit page->anchorClicked(QUrl("https://example.org/x"));
    emit page->anchorClicked(QUrl("guide/start.html"));
    emit page->anchorClicked(QUrl("file:///etc/passwd"));
    emit page->anchorClicked(QUrl("javascript:alert(1)"));
    emit page->anchorClicked(QUrl("#top"));
    EXPECT_EQ(rig.browsed,
              (std::vector<QUrl>{QUrl("https://example.org/x"),
                                 QUrl("https://www.kelvarin.com/documentation/wavestow/guide/"
                                      "start.html")}));
    EXPECT_EQ(rig.network.replies.size(), 1u); // nothing loaded into the window
    // No link navigates the text browser itself, so its source stays empty.
    EXPECT_TRUE(page->source().isEmpty());
    // The page refuses to load file URLs as resources, so embedded images cannot read local files.
    EXPECT_FALSE(
        page->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isValid());

    // The scheme must be http or https, compared without regard to case. "https:relative" has no
    // host and is rejected.
    EXPECT_FALSE(isBrowserLink(QUrl("ftp://example.org/")));
    EXPECT_FALSE(isBrowserLink(QUrl("https:relative")));
    EXPECT_TRUE(isBrowserLink(QUrl("HTTP://example.org/")));
}

// The controller keeps one help window while it is open. After the window is closed and freed, the
// next click builds a new one with default zoom and a new request.
TEST(HelpWindow, OneWindowWhileOpenANewOneAfterClosing) {
    ControllerStation s;
    TestController& c = s.make();
    FakeNetwork network;
    c.helpServices.network = &network;
    c.helpServices.openInBrowser = [](const QUrl&) {};

    c.helpClicked();
    QPointer<WavestowHelpWindow> first = c.openHelpWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Wavestow Help");
    EXPECT_EQ(first->size(), QSize(880, 660));
    first->setZoomLevel(2.0);
    // Opening help again raises the existing window and keeps its zoom, without sending a second
    // request.
    c.helpClicked(); // brought to the front, not loaded again
    EXPECT_EQ(c.openHelpWindow(), first.data());
    EXPECT_EQ(network.requested.size(), 1u);

    first->close();
    // Deletion is deferred, so waitUntil runs the event loop until the QPointer clears.
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); })); // freed
    EXPECT_EQ(c.openHelpWindow(), nullptr);
    c.helpClicked();
    ASSERT_TRUE(c.openHelpWindow());
    EXPECT_EQ(c.openHelpWindow()->zoomLevel(), 1.0);
    EXPECT_EQ(network.requested.size(), 2u);
    // The controller's clock times the page out.
    s.clock.advance(kHelpPageTimeoutMs / 1000.0 + 1);
    EXPECT_TRUE(c.openHelpWindow()->isShowingFallbackPage());
}

TEST(HelpWindow, EditCommandsThatChangeTextAreOffOnThePage) {
    QMenuBar bar;
    AppMenuBar menus(&bar, MenuCommands{});
    HelpRig rig;
    WavestowHelpWindow window(rig.services());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.helpWebView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return window.helpWebView()->hasFocus(); }));
    // Emitting aboutToShow directly makes the menu refresh each item's state from the focused
    // read-only page.
    emit menus.editMenu()->aboutToShow();
    std::map<QString, bool> enabled;
    for (QAction* item : menus.editMenu()->actions()) {
        if (!item->isSeparator()) {
            enabled[item->text()] = item->isEnabled();
        }
    }
    // Only the commands that do not change text stay enabled.
    EXPECT_EQ(enabled, (std::map<QString, bool>{{"Undo", false},
                                                {"Redo", false},
                                                {"Cut", false},
                                                {"Copy", true},
                                                {"Paste", false},
                                                {"Select All", true}}));
}
