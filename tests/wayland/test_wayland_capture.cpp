// The real tavo program on the Wayland test desktop (headless sway 1.7): copies
// made by Wayland programs while no window of Tavo's has the focus land in the
// history file, through data control, and Tavo keeps and offers them as on X11.

#include "fake_compositor.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_data_control.h"
#include "tavo_launch.h"
#include "test_support.h"
#include "wayland_desktop.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <wayland-client.h>

#include <csignal>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

// The clipboard as another program pastes it (or, with --list-types, the
// types it is offered in); empty when nobody offers anything.
QByteArray pasted(const QStringList& arguments = {QStringLiteral("--no-newline")}) {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), arguments);
    if (!paste.waitForFinished(5000)) paste.kill();
    return paste.readAllStandardOutput();
}

// The bytes of a type identifier in a clip's first item.
std::optional<QByteArray> FormatOf(const Clip& clip, const QString& type) {
    if (!clip->items || clip->items->isEmpty()) return std::nullopt;
    return clip->items->first().data(type);
}

// A password manager's copy, from a data-control source of the test's own:
// text and a marker that keeps it out of histories. It notes every format a
// program asks it for.
class MarkedCopy : public QObject {
  public:
    MarkedCopy(const QString& marker, const QByteArray& text)
        : connection_(WaylandConnection::open()),
          device_(connection_ ? OpenDataControl(*connection_, {}, [](auto) {}) : nullptr) {
        if (!device_) return;
        source_ = device_->createSource(
            {QStringLiteral("text/plain;charset=utf-8"), marker},
            [this, text](const QString& mime, int fd) {
                asked_.append(mime);
                (void)!::write(fd, text.constData(), size_t(text.size()));
                ::close(fd);
            },
            [] {});
        device_->setSelection(*source_);
    }
    bool offered() const { return source_ != nullptr; }
    const QStringList& asked() const { return asked_; }

  private:
    std::unique_ptr<WaylandConnection> connection_;
    std::unique_ptr<DataControlDevice> device_;
    std::unique_ptr<DataControlSource> source_;
    QStringList asked_;
};

// Another clipboard manager, holding a copy as it read it: when the program
// of that copy exits and the clipboard empties, it offers the copy again
// from a data-control source of the test's own, the same formats byte for
// byte. It notes every format a program asks it for.
class RestoringKeeper : public QObject {
  public:
    RestoringKeeper(const QStringList& mimeTypes, const QByteArray& bytes)
        : connection_(WaylandConnection::open()) {
        if (!connection_) return;
        device_ = OpenDataControl(*connection_, {}, [this, mimeTypes, bytes](auto offer) {
            if (offer || source_) return;
            source_ = device_->createSource(
                mimeTypes,
                [this, bytes](const QString& mime, int fd) {
                    asked_.append(mime);
                    (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
                    ::close(fd);
                },
                [this] { replaced_ = true; });
            device_->setSelection(*source_);
        });
    }
    bool watching() const { return device_ != nullptr; }
    // Whether it offered the copy again, and whether another copy replaced it since.
    bool restored() const { return source_ != nullptr; }
    bool replaced() const { return replaced_; }
    const QStringList& asked() const { return asked_; }

  private:
    std::unique_ptr<WaylandConnection> connection_;
    std::unique_ptr<DataControlDevice> device_;
    std::unique_ptr<DataControlSource> source_;
    bool replaced_ = false;
    QStringList asked_;
};

// Another program's copy in count MIME types, the text Tavo reads last
// (many_types_copy.cpp), served while this lives.
class ManyTypesCopy {
  public:
    ManyTypesCopy(int count, const QString& text) {
        owner_.setStandardErrorFile(QProcess::nullDevice());
        owner_.start(QStringLiteral(MANY_TYPES_COPY), {QString::number(count), text});
    }
    ~ManyTypesCopy() {
        owner_.kill();
        owner_.waitForFinished();
    }
    // Waits until the compositor made it the selection.
    bool offered() {
        return QTest::qWaitFor([&] { return owner_.readAllStandardOutput().contains("offered"); },
                               15000);
    }

  private:
    QProcess owner_;
};

// Keeps a process from running, as a busy or unscheduled one does not get
// to read its socket, until this goes.
class HeldUp {
  public:
    explicit HeldUp(qint64 pid) : pid_(pid_t(pid)) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
    ~HeldUp() { release(); }
    bool stopped() const { return stopped_; }
    void release() {
        if (std::exchange(stopped_, false)) ::kill(pid_, SIGCONT);
    }

  private:
    pid_t pid_;
    bool stopped_ = false;
};

} // namespace

class TestWaylandCapture : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QProcess tavo;

  private slots:
    void initTestCase() {
        QVERIFY(!qgetenv("WAYLAND_DISPLAY").isEmpty());
        LaunchTavo(tavo, home.path());
        QVERIFY(tavo.waitForStarted());
        QVERIFY(WaitUntilRecording(home.path()));
    }

    void cleanupTestCase() {
        tavo.terminate();
        // Quitting writes and syncs the whole history file, which a disk
        // busy with other writes can hold up for seconds.
        QVERIFY(tavo.waitForFinished(30000));
    }

    void copiesAreRecordedWithTheirTypes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("text") << QStringList() << QByteArray("copied words ✓")
                              << QStringLiteral("copied words ✓") << QStringLiteral("Text")
                              << QStringLiteral("public.utf8-plain-text");
        QTest::newRow("html") << QStringList{QStringLiteral("--type"), QStringLiteral("text/html")}
                              << QByteArray("<b>bold words</b>")
                              << QStringLiteral("<b>bold words</b>") << QStringLiteral("Text")
                              << QStringLiteral("public.html");
        QTest::newRow("picture") << QStringList{QStringLiteral("--type"),
                                                QStringLiteral("image/png")}
                                 << PngOf(8, 8, Qt::red) << QString() << QStringLiteral("Image")
                                 << QStringLiteral("public.png");
        QTest::newRow("file") << QStringList{QStringLiteral("--type"),
                                             QStringLiteral("text/uri-list")}
                              << QByteArray("file:///etc/hostname\r\n")
                              << QStringLiteral("hostname") << QStringLiteral("File")
                              << QStringLiteral("public.file-url");
    }

    void copiesAreRecordedWithTheirTypes() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, identifier);
        const qsizetype before = HistoryIn(home.path()).size();
        QVERIFY(WlCopy(bytes, arguments));
        QTRY_COMPARE_WITH_TIMEOUT(HistoryIn(home.path()).size(), before + 1, 15000);
        const Clip clip = HistoryIn(home.path()).last(); // the newest
        QCOMPARE(clip->type(), ClipTypeNamed(type));
        if (!text.isNull()) QCOMPARE(TextOf(clip->text), text);
        const bool file = identifier == u"public.file-url";
        QCOMPARE(FormatOf(clip, identifier), file ? QByteArray("file:///etc/hostname") : bytes);
    }

    void markedCopiesAreNeverRead_data() { AddConcealmentMarkerRows(); }

    // Known by its types alone: the password is never asked for, so it never
    // sits in Tavo's memory, let alone in its history.
    void markedCopiesAreNeverRead() {
        QFETCH(QString, marker);
        const qsizetype before = HistoryIn(home.path()).size();
        {
            MarkedCopy password(marker, "hunter2");
            QVERIFY(password.offered());
            // A copy after it is recorded: Tavo saw the password's copy first.
            const QString after = QStringLiteral("after the password ") + marker;
            QVERIFY(WlCopy(after.toUtf8()));
            QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), after), 15000);
            QCOMPARE(password.asked(), QStringList());
        }
        QCOMPARE(HistoryIn(home.path()).size(), before + 1);
        QVERIFY(!RecordedClip(home.path(), QStringLiteral("hunter2")));
    }

    void aCopyOutlivesTheProgramThatMadeIt() {
        QProcess owner;
        owner.start(QStringLiteral("wl-copy"),
                    {QStringLiteral("--foreground"), QStringLiteral("outlives its program ✓")});
        QVERIFY(owner.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            RecordedClip(home.path(), QStringLiteral("outlives its program ✓")), 15000);
        const qsizetype clips = HistoryIn(home.path()).size();
        owner.kill();
        owner.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(pasted(), QByteArray("outlives its program ✓"), 15000);
        // Tavo's own offer is known as its own, and not recorded again.
        QVERIFY(pasted({QStringLiteral("--list-types")})
                    .split('\n')
                    .contains(OwnCopyMimeType.toUtf8()));
        WaitOutACapturePass();
        QCOMPARE(HistoryIn(home.path()).size(), clips);
    }

    void aCopyAnotherKeeperBringsBackIsRecordedOnce_data() {
        QTest::addColumn<bool>("keepClipboard");
        QTest::newRow("Tavo keeps copies too") << true;
        QTest::newRow("the other keeper alone") << false;
    }

    // A keeper that brings back a copy whose program exited offers the copy
    // Tavo recorded a moment ago: that is not a new copy, and the history
    // holds it once.
    void aCopyAnotherKeeperBringsBackIsRecordedOnce() {
        QFETCH(bool, keepClipboard);
        constexpr int Copies = 3;
        QTemporaryDir own;
        Settings(TavoSettingsFile(own.path())).setValue(SettingsKey::KeepClipboard, keepClipboard);
        // One Tavo on the desktop: the one whose settings the row says.
        tavo.terminate();
        QVERIFY(tavo.waitForFinished(30000));
        QProcess kept;
        const auto back = qScopeGuard([&] {
            kept.terminate();
            kept.waitForFinished(30000);
            LaunchTavo(tavo, home.path());
            QVERIFY(tavo.waitForStarted());
            QVERIFY(WaitUntilRecording(home.path()));
        });
        LaunchTavo(kept, own.path());
        QVERIFY(kept.waitForStarted());
        QVERIFY(WaitUntilRecording(own.path()));
        for (int i = 0; i < Copies; ++i) {
            const QByteArray text = "brought back by another keeper " + QByteArray::number(i);
            QProcess owner;
            owner.start(QStringLiteral("wl-copy"),
                        {QStringLiteral("--foreground"), QString::fromUtf8(text)});
            QVERIFY(owner.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(own.path(), QString::fromUtf8(text)), 15000);
            // It read the copy as wl-copy offers text.
            RestoringKeeper keeper({QStringLiteral("text/plain;charset=utf-8"),
                                    QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING"),
                                    QStringLiteral("TEXT"), QStringLiteral("STRING")},
                                   text);
            QVERIFY(keeper.watching());
            WaitOutAnyAnswer(); // it learns what is on the clipboard now
            owner.kill();
            owner.waitForFinished();
            QTRY_VERIFY_WITH_TIMEOUT(keeper.restored(), 5000);
            // Tavo reads it, unless its own offer of the copy came after.
            QTRY_VERIFY_WITH_TIMEOUT(!keeper.asked().isEmpty() || keeper.replaced(), 5000);
            WaitOutAnyAnswer(); // Tavo would have recorded the keeper's copy
        }
        WaitOutACapturePass();
        const ClipList history = HistoryIn(own.path());
        QStringList twice;
        for (int i = 0; i < Copies; ++i) {
            const QString text = QStringLiteral("brought back by another keeper %1").arg(i);
            if (std::count_if(history.cbegin(), history.cend(),
                              [&](const Clip& clip) { return TextOf(clip->text) == text; }) > 1)
                twice.append(text);
        }
        QVERIFY2(
            twice.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 recorded twice").arg(twice.size()).arg(Copies)));
    }

    // A copy that says it is Tavo's own is never read, whenever the
    // compositor reports it: reading it would record a clip again.
    void aCopyMarkedAsTavosOwnIsNeverRead() {
        const qsizetype before = HistoryIn(home.path()).size();
        {
            MarkedCopy own(OwnCopyMimeType, "Tavo’s own");
            QVERIFY(own.offered());
            const QString after = QStringLiteral("after Tavo’s own copy");
            QVERIFY(WlCopy(after.toUtf8()));
            QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), after), 15000);
            QCOMPARE(own.asked(), QStringList());
        }
        QCOMPARE(HistoryIn(home.path()).size(), before + 1);
    }

    void aStreamOfCopiesLosesNone() {
        const qsizetype before = HistoryIn(home.path()).size();
        int made = 0;
        // A copy every 50 ms, paced by the event loop: 200 in 10 s.
        QTimer pace;
        connect(&pace, &QTimer::timeout, this, [&] {
            if (made == 200) return pace.stop();
            WlCopy(QStringLiteral("stream %1").arg(made++).toUtf8());
        });
        pace.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(made, 200, 20000);
        (void)QTest::qWaitFor([&] { return HistoryIn(home.path()).size() >= before + 200; }, 10000);
        for (int i = 0; i < 200; ++i)
            QVERIFY2(RecordedClip(home.path(), QStringLiteral("stream %1").arg(i)),
                     qPrintable(QStringLiteral("stream %1 is missing").arg(i)));
        QCOMPARE(HistoryIn(home.path()).size(), before + 200);
    }

    // Of a copy's many types, an offer keeps the few looked for, in the
    // owner's order, however late they come.
    void anOfferKeepsTheTypesLookedForAlone() {
        const auto connection = WaylandConnection::open();
        QVERIFY(connection);
        QList<QStringList> offered;
        const auto device = OpenDataControl(*connection,
                                            {QStringLiteral("text/plain;charset=utf-8"),
                                             QStringLiteral("application/x-made-up-type-1999"),
                                             QStringLiteral("image/png")},
                                            [&](std::unique_ptr<DataControlOffer> offer) {
                                                if (offer) offered.append(offer->mimeTypes());
                                            });
        QVERIFY(device);
        // Few enough to fit into the socket while this test waits between looks.
        ManyTypesCopy copy(2000, QStringLiteral("looked for"));
        QVERIFY(copy.offered());
        const QStringList expected = {QStringLiteral("application/x-made-up-type-1999"),
                                      QStringLiteral("text/plain;charset=utf-8")};
        QTRY_VERIFY(offered.contains(expected));
        QVERIFY(connection->isConnected());
    }

    // The compositor sends a copy's types all at once, ten thousand of them
    // some 430 KiB: while Tavo does not read, they overflow its socket, and
    // the compositor closes its connection but runs on. Tavo connects again,
    // records that copy, and goes on recording.
    void aCopyOfTenThousandTypesIsRecorded_data() {
        QTest::addColumn<bool>("heldUp");
        QTest::newRow("read as they come") << false;
        QTest::newRow("Tavo held up meanwhile") << true;
    }
    void aCopyOfTenThousandTypesIsRecorded() {
        QFETCH(bool, heldUp);
        const QString text = QStringLiteral("the text after 10,000 types, %1")
                                 .arg(QString::fromUtf8(QTest::currentDataTag()));
        {
            std::optional<HeldUp> stopped;
            if (heldUp) {
                stopped.emplace(tavo.processId());
                QVERIFY(stopped->stopped());
            }
            ManyTypesCopy copy(10000, text);
            QVERIFY(copy.offered());
            if (stopped) stopped->release();
            QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), text), 15000);
        }
        QCOMPARE(tavo.state(), QProcess::Running);
        const QString after = QStringLiteral("a copy after 10,000 types, %1")
                                  .arg(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(WlCopy(after.toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), after), 15000);
    }

    // The compositor goes away (it crashed, or the session ends): Tavo ends
    // as at "Exit Tavo", the history file holding everything. A compositor
    // of the test's own, so that the desktop stays for the other tests.
    void aCompositorThatGoesAwayEndsTavo() {
        FakeCompositor compositor({&wl_seat_interface, &zwlr_data_control_manager_v1_interface});
        QVERIFY(!compositor.socketPath().isEmpty());
        QTemporaryDir other;
        ClipList clips;
        for (int i = 0; i < 3; ++i) {
            ClipFields clip;
            clip.id = QString::number(i);
            clip.kind() = ClipKind::Clip;
            clip.date = Now();
            clip.text = CompactText(QStringLiteral("kept %1").arg(i));
            clips.append(Clip(clip));
        }
        const QString folder = TavoDataFolder(other.path());
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/History.plist"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*BinaryPropertyList(QVariantMap{{QStringLiteral("guest"), ClipRecords(clips)},
                                                   {QStringLiteral("queues"), QVariantMap()}}));
        file.close();

        const int bound = FakeCompositor::binds();
        QProcess onFake;
        LaunchTavo(
            onFake, other.path(),
            {{QStringLiteral("WAYLAND_DISPLAY"), QString::fromUtf8(compositor.socketPath())}});
        QVERIFY(onFake.waitForStarted());
        // The seat and data control: Tavo reads the clipboard there.
        QTRY_COMPARE_WITH_TIMEOUT(FakeCompositor::binds(), bound + 2, 10000);
        compositor.stop();
        QVERIFY(onFake.waitForFinished(10000));
        QCOMPARE(onFake.exitStatus(), QProcess::NormalExit);
        QCOMPARE(onFake.exitCode(), 0);
        const ClipList kept = HistoryIn(other.path());
        QCOMPARE(kept.size(), clips.size());
        for (const Clip& clip : clips)
            QVERIFY(RecordedClip(other.path(), TextOf(clip->text)));
    }
};

TAVO_TEST_MAIN(TestWaylandCapture)
#include "test_wayland_capture.moc"
