// Link previews against a real HTTP server on 127.0.0.1: the page's title and
// picture land in the clip, within the limits, and never for a login.

#include "fixtures.h"
#include "links/link_metadata.h"
#include "loopback.h"
#include "shelf/link_artwork.h"
#include "shelf/link_preview.h"
#include "test_support.h"

#include <QBuffer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A tiny web server: each path answers with a canned reply, or never.
class PageServer : public QObject {
  public:
    // The tests fill this by position, as status, type, body, location and hang, so the order of
    // the fields matters. The defaults describe a page that loads normally.
    struct Reply {
        QByteArray status = "200 OK";
        QByteArray type = "text/html; charset=utf-8";
        QByteArray body;
        QByteArray location;
        // The request is recorded but gets no answer and the connection stays open, so the client
        // has to give up by its own timeout.
        bool hang = false;
    };

    PageServer() {
        // No port is given, so the system picks a free one and url() reads it back. Tests running
        // side by side do not collide.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken here.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The socket is the context object, so the handler ends together with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    // Fill this before fetching. The server runs in the test's own thread and answers only while
    // the test lets the event loop run, so neither this map nor the list below needs a lock. A
    // path without an entry gets a 404.
    QMap<QString, Reply> replies;
    // Paths in order of arrival, including those that get a 404 or no answer, so an empty list
    // means no complete request came in.
    QStringList requested;

  private:
    void answer(QTcpSocket* socket) {
        // A request may arrive in pieces. Peeking leaves the bytes in place until the blank line
        // that ends the headers is there, and the next readyRead looks at the whole again.
        const QByteArray request = socket->peek(65536);
        if (!request.contains("\r\n\r\n")) return;
        socket->readAll();
        // The second word of the request line: GET /page HTTP/1.1 gives /page.
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        requested.append(path);
        const Reply reply =
            replies.value(path, Reply{"404 Not Found", "text/plain", "missing", {}, false});
        if (reply.hang) return;
        QByteArray out = "HTTP/1.1 " + reply.status + "\r\nContent-Type: " + reply.type +
                         "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                         "\r\nConnection: close\r\n";
        if (!reply.location.isEmpty()) out += "Location: " + reply.location + "\r\n";
        socket->write(out + "\r\n" + reply.body);
        // Closes after the written bytes have gone out, so the reply is not cut short. This
        // matches the Connection: close header, one request per connection.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
};

// A page that never ends, sent in chunks from its own thread as fast as the
// reader takes it, until the reader hangs up.
class EndlessPage {
  public:
    EndlessPage() {
        // The socket listens before the thread starts, so url() is usable at once and a client may
        // connect before serve() accepts. The thread is started in the body because serve() uses
        // members declared after thread_, which are initialized by then.
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~EndlessPage() {
        // The flag comes before the join, or serve() would keep sending. The listening socket is
        // closed after it, because the thread may still be using it.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/endless").arg(port_)); }
    qint64 sent() const { return sent_; }
    bool hungUp() const { return hungUp_; }

  private:
    void serve() {
        pollfd waiting{listener_, POLLIN, 0};
        // Waits in steps of 50 ms, so that the thread can end even if no client connects.
        while (!stop_ && ::poll(&waiting, 1, 50) <= 0) {
        }
        if (stop_) return;
        const int peer = ::accept(listener_, nullptr, nullptr);
        // Zero seconds and 50000 microseconds, so 50 ms. When the reader takes nothing, send gives
        // up after that time and the loop below can look at stop_ again.
        const timeval patience{0, 50000};
        ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        char request[4096];
        (void)::recv(peer, request, sizeof request, 0);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n";
        const QByteArray title = "<title>Endless</title>";
        // A chunk starts with its length in hexadecimal: the title element has 22 bytes, so the
        // line reads 16.
        head += QByteArray::number(title.size(), 16) + "\r\n" + title + "\r\n";
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
        QByteArray out = head;
        while (!stop_) {
            // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the
            // whole test program instead of returning an error.
            const ssize_t n = ::send(peer, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            if (n < 0) {
                // These errors mean that the reader is slow or a signal came in, so the same bytes
                // are tried again. Other errors count as the reader having hung up.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                hungUp_ = true;
                break;
            }
            sent_ += n;
            // After a partial send the rest must follow first, or the chunk lengths would no
            // longer fit the data. The closing chunk of length 0 is not sent, so the page has no
            // end.
            out = n < out.size() ? out.mid(n) : chunk;
        }
        ::close(peer);
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    // This flag and the two values below are shared between the test's thread and the serving
    // thread, hence atomic.
    std::atomic<bool> stop_ = false;
    std::atomic<bool> hungUp_ = false;
    // Counts what the system accepted for sending, headers and chunk lengths included. That can be
    // more than the reader has taken, as socket buffers hold some of it.
    std::atomic<qint64> sent_ = 0;
};

// One plain colour, since the tests look at the dimensions only.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The fake desktop, but pages come from the network for real.
struct NetworkPlatform : FakePlatform {
    WebLinkMetadata network;
    platform::LinkMetadata& linkMetadata() override { return network; }
};

// Previews for a signed-out history, fetched from the network.
struct LinkTavo {
    NetworkPlatform platform;
    Settings defaults{SettingsPath()};
    History history{platform, defaults};
    LinkPreviews previews{history, platform};
    LinkTavo() {
        history.loadLocalHistory(BuiltInEndpoint());
        history.showGuestHistory();
    }

    // Returns the clip as it was saved. Tests compare it with current() later to see whether a
    // preview changed anything. Without a title the clip leaves room for the page's own.
    Clip saveLink(const QUrl& url, const std::optional<QString>& title = std::nullopt) {
        Clip clip = TextClip(url.toString(), ClipType::Link);
        clip.edit().site() = CompactText(url.host());
        if (title) clip.edit().title() = CompactText(*title);
        history.saveClip(clip);
        return clip;
    }
    // The tests that call this save a single clip, so the last one is that clip.
    Clip current() const { return history.clips().last(); }
};

} // namespace

class TestLinkPreview : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before each test and each data row. LinkTavo loads the history from disk,
    // so clips of an earlier row would otherwise turn up in the next.
    void init() { ResetUserFiles(); }

    void pageMetadata() {
        const QUrl base(QStringLiteral("https://example.org/a/page"));
        const PageMetadata page = ParsePageMetadata(R"(<html><head><title> Plain  title </title>
            <meta property="og:title" content="Open Graph title">
            <meta property="og:image" content="/img/card.jpg">
            <link rel="icon" href="favicon.ico">
            <link rel="apple-touch-icon" sizes="120x120" href="touch-120.png">
            <link rel="apple-touch-icon" sizes="180x180" href="//cdn.example.org/touch-180.png">
            <link rel="icon" href="file:///etc/passwd" sizes="999x999">
            </head><body><p>hi</body></html>)",
                                                    base);
        // The og:title wins over the title element. The picture's path is resolved against the
        // base, so /img/card.jpg becomes an address on example.org.
        QCOMPARE(page.title, QStringLiteral("Open Graph title"));
        QCOMPARE(page.image, QUrl(QStringLiteral("https://example.org/img/card.jpg")));
        // Of the two touch icons the one declared 180x180 wins over 120x120, and its address
        // without a scheme takes https from the base. The file: link is not chosen although it
        // declares the largest size.
        QCOMPARE(page.icon, QUrl(QStringLiteral("https://cdn.example.org/touch-180.png")));
        QCOMPARE(ParsePageMetadata("<title>Only &amp; this</title>", base).title,
                 QStringLiteral("Only & this"));
        // The length is given because the first byte is zero. Broken input yields an empty title,
        // not a failure.
        QVERIFY(ParsePageMetadata(QByteArray("\x00\xff<<<", 5), base).title.isEmpty());
    }

    void artworkSize_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("artwork");
        // The longer side is brought down to 540 and the shape is kept: 1080x720 is halved to
        // 540x360, and 600x1200 is scaled by 0.45 to 270x540. A picture already within 540 is not
        // enlarged.
        QTest::newRow("landscape, reduced") << QSize(1080, 720) << QSize(540, 360);
        QTest::newRow("portrait, reduced") << QSize(600, 1200) << QSize(270, 540);
        QTest::newRow("small, kept") << QSize(300, 200) << QSize(300, 200);
    }

    void artworkSize() {
        QFETCH(QSize, picture);
        QFETCH(QSize, artwork);
        const QByteArray jpeg = ArtworkJpeg(png(picture.width(), picture.height()));
        QCOMPARE(QImage::fromData(jpeg, "JPEG").size(), artwork);
        QVERIFY(ArtworkJpeg("not a picture").isEmpty());
    }

    void previewLandsInTheClip() {
        PageServer server;
        // The address saved is a redirect, so the title has to come from the page it leads to, and
        // /big.png is resolved there.
        server.replies.insert(
            QStringLiteral("/start"),
            {"302 Found", "text/html", "", server.url(QStringLiteral("/page")).toEncoded(), false});
        server.replies.insert(
            QStringLiteral("/page"),
            {"200 OK",
             "text/html",
             R"(<title>A page</title><meta property="og:image" content="/big.png">)",
             {},
             false});
        server.replies.insert(QStringLiteral("/big.png"),
                              {"200 OK", "image/png", png(1080, 720), {}, false});
        LinkTavo t;
        const QUrl url = server.url(QStringLiteral("/start"));
        const Clip clip = t.saveLink(url);
        t.previews.enrich(clip, url);
        // enrich returns before the preview is there. Waiting with QTRY_VERIFY runs the event
        // loop, which both the fetch and the server in this thread depend on.
        QTRY_VERIFY(t.current()->artwork().has_value());
        const Clip done = t.current();
        // The same clip is updated, not replaced by a new one, and its site keeps the value set
        // when it was saved.
        QCOMPARE(done->id, clip->id);
        QCOMPARE(TextOf(done->title()), QStringLiteral("A page"));
        QCOMPARE(TextOf(done->site()), QStringLiteral("127.0.0.1"));
        const QImage artwork = QImage::fromData(*done->artwork());
        QCOMPARE(artwork.size(), QSize(540, 360));
        // Exactly one request for each step in this order; an extra one, such as a guess at an
        // icon address, would fail here.
        QCOMPARE(server.requested, Strings({"/start", "/page", "/big.png"}));
        QCOMPARE(GuestHistoryOnDisk(t.history).last(), done);
    }

    void iconComesBeforeThePagePicture() {
        PageServer server;
        server.replies.insert(
            QStringLiteral("/page"),
            {"200 OK",
             "text/html",
             R"(<title>T</title><meta property="og:image" content="/big.png"><link rel="apple-touch-icon" href="/icon.png">)",
             {},
             false});
        server.replies.insert(QStringLiteral("/icon.png"),
                              {"200 OK", "image/png", png(180, 180), {}, false});
        LinkTavo t;
        const Clip clip =
            t.saveLink(server.url(QStringLiteral("/page")), QStringLiteral("My own name"));
        t.previews.enrich(clip, server.url(QStringLiteral("/page")));
        QTRY_VERIFY(t.current()->artwork().has_value());
        QCOMPARE(TextOf(t.current()->title()), QStringLiteral("My own name")); // never replaced
        // The path has no reply of its own, but a request for it would still be recorded, so its
        // absence shows that the picture was not asked for once the icon had loaded.
        QVERIFY(!server.requested.contains(QStringLiteral("/big.png")));
    }

    void nothingChangesForBadPages_data() {
        QTest::addColumn<QString>("kind");
        // The kind is also the path: text fetches /text. Each one must lead to no preview at all.
        QTest::newRow("not html") << QStringLiteral("text");
        QTest::newRow("server error") << QStringLiteral("error");
        QTest::newRow("endless redirects") << QStringLiteral("loop");
        QTest::newRow("never answers") << QStringLiteral("hang");
    }

    void nothingChangesForBadPages() {
        QFETCH(QString, kind);
        PageServer server;
        server.replies.insert(QStringLiteral("/text"),
                              {"200 OK", "text/plain", "<title>not html</title>", {}, false});
        server.replies.insert(QStringLiteral("/error"),
                              {"500 Oops", "text/html", "<title>error</title>", {}, false});
        server.replies.insert(
            QStringLiteral("/loop"),
            {"302 Found", "text/html", "", server.url(QStringLiteral("/loop")).toEncoded(), false});
        server.replies.insert(QStringLiteral("/hang"), {"200 OK", "text/html", "", {}, true});
        LinkTavo t;
        // Short enough for the hanging row to time out well within the 3000 ms allowed below.
        t.platform.network.timeoutMs = 400;
        const QUrl url = server.url(u'/' + kind);
        const Clip clip = t.saveLink(url);
        bool finished = false;
        // An unchanged clip cannot tell a failed preview from one still on its way. This direct
        // fetch of the same address reports when it has failed, and the short wait further down
        // gives the one started by enrich time to end too.
        t.platform.network.fetch(url, [&finished](std::optional<platform::LinkPreview> preview) {
            QVERIFY(!preview);
            finished = true;
        });
        t.previews.enrich(clip, url);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 3000);
        QTest::qWait(50);
        QCOMPARE(t.current(), clip);
    }

    void onlyTheFirstTwoMebibytesAreRead() {
        PageServer server;
        // Three mebibytes, more than the limit of two. A title before the filler is within the
        // part read, a title after it is beyond it.
        const QByteArray filler(3 * 1024 * 1024, ' ');
        server.replies.insert(QStringLiteral("/early"),
                              {"200 OK", "text/html", "<title>Early</title>" + filler, {}, false});
        server.replies.insert(QStringLiteral("/late"),
                              {"200 OK", "text/html", filler + "<title>Late</title>", {}, false});
        LinkTavo t;
        std::optional<platform::LinkPreview> early, late;
        int answers = 0;
        t.platform.network.fetch(server.url(QStringLiteral("/early")), [&](auto preview) {
            early = preview;
            ++answers;
        });
        t.platform.network.fetch(server.url(QStringLiteral("/late")), [&](auto preview) {
            late = preview;
            ++answers;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 2, 5000);
        QCOMPARE(early->title, QStringLiteral("Early"));
        // Reaching the limit is not an error: there is still a preview, just without the title
        // that lay past the cut.
        QVERIFY(late && late->title.isEmpty());
    }

    void anEndlessPageIsCutOffAtTheLimit() {
        EndlessPage page;
        LinkTavo t;
        std::optional<platform::LinkPreview> preview;
        bool answered = false;
        t.platform.network.fetch(page.url(), [&](auto result) {
            preview = result;
            answered = true;
        });
        // A busy moment on the main thread must not let the page pile up in memory.
        QTest::qWait(50);
        QThread::msleep(1500);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QVERIFY(preview);
        QCOMPARE(preview->title, QStringLiteral("Endless"));
        // The reader has to close the connection itself, since the page would go on for ever.
        QTRY_VERIFY_WITH_TIMEOUT(page.hungUp(), 5000);
        // The bound leaves ample room above the two mebibytes read, because data waiting in socket
        // buffers counts as sent. Taking in everything offered during the sleep would go past it.
        QVERIFY2(page.sent() < 16 * 1024 * 1024, QByteArray::number(page.sent()).constData());
    }

    void loginsAreNeverFetched() {
        PageServer server;
        LinkTavo t;
        // A user name, a user name with password, and a password alone each count as a login.
        for (const QString& login : {QStringLiteral("user@"), QStringLiteral("user:secret@"),
                                     QStringLiteral(":secret@")}) {
            QUrl url(QStringLiteral("http://%1127.0.0.1:%2/page")
                         .arg(login)
                         .arg(server.url(QString()).port()));
            t.previews.enrich(t.saveLink(url), url);
        }
        QTest::qWait(100);
        // An unknown path would be recorded as well, so the empty list shows that no request was
        // made, not merely that no preview came of it.
        QVERIFY(server.requested.isEmpty());
    }

    void signingOutMeanwhileDiscardsThePreview() {
        PageServer server;
        server.replies.insert(QStringLiteral("/page"),
                              {"200 OK", "text/html", "<title>Late</title>", {}, false});
        LinkTavo t;
        t.history.setAccount(QStringLiteral("account"));
        const Clip clip = t.saveLink(server.url(QStringLiteral("/page")));
        t.previews.enrich(clip, server.url(QStringLiteral("/page")));
        // Signing out comes before the event loop has run again, so the page's answer is bound to
        // arrive afterwards.
        t.history.setAccount(std::nullopt);
        // The request itself still goes out; it is the result that is dropped. Waiting for it
        // first ensures that there was an answer to discard.
        QTRY_COMPARE(server.requested.size(), 1);
        QTest::qWait(100);
        QCOMPARE(t.current(), clip);
    }
};

TAVO_TEST_MAIN(TestLinkPreview)
#include "test_link_preview.moc"
