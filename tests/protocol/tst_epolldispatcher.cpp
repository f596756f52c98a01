// The epoll event dispatcher of the inbound server's thread: timers in the
// order of their deadlines, stopped ones silent; sockets served, also when a
// handler ends sockets whose turn in the same pass has not come; posted
// events, deferred deletes and the thread's end.

#include "EpollDispatcher.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

#include <pthread.h>
#include <signal.h>

using namespace quorvel;

namespace {

// A thread running the dispatcher, with an object of it to post work to.
struct EpollThread {
    QThread thread;
    QObject* context = nullptr;

    EpollThread()
    {
        thread.setEventDispatcher(new EpollDispatcher);
        context = new QObject;
        context->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
        thread.start();
    }
    ~EpollThread()
    {
        thread.quit();
        thread.wait();
    }
    template <class F>
    void run(F f)
    {
        QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
    }
};

}  // namespace

class TestEpollDispatcher : public QObject {
    Q_OBJECT

private slots:
    void timers()
    {
        EpollThread t;
        std::mutex m;
        QStringList fired;
        std::atomic_int repeats{0};
        std::atomic_bool done{false};
        auto note = [&](const char* what) {
            std::lock_guard l(m);
            fired << QString::fromLatin1(what);
        };
        t.run([&, c = t.context] {
            QTimer::singleShot(60, c, [&] { note("c"); });
            QTimer::singleShot(20, c, [&] { note("a"); });
            QTimer::singleShot(40, c, [&] { note("b"); });
            auto* stopped = new QTimer(c);
            stopped->setSingleShot(true);
            QObject::connect(stopped, &QTimer::timeout, c, [&] { note("stopped"); });
            stopped->start(30);
            QTimer::singleShot(5, c, [stopped] { stopped->stop(); });
            auto* repeating = new QTimer(c);
            QObject::connect(repeating, &QTimer::timeout, c, [&, repeating] {
                if (++repeats == 5)
                    repeating->stop();
            });
            repeating->start(4);
            QTimer::singleShot(100, c, [&] { done = true; });
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        std::lock_guard l(m);
        QCOMPARE(fired, QStringList({"a", "b", "c"}));
        QCOMPARE(repeats.load(), 5);
    }

    // Two timers due in one pass, the first one's handler putting the second
    // off (restarted) or replacing it by a new timer (which may take its
    // number): neither fires before its own time.
    void timerPutOffByAnotherInTheSamePass_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("restarted") << true;
        QTest::newRow("stopped, a new timer started") << false;
    }
    void timerPutOffByAnotherInTheSamePass()
    {
        QFETCH(bool, restart);
        EpollThread t;
        std::atomic_int early{0};
        std::atomic_bool done{false};
        t.run([&, c = t.context] {
            auto* first = new QTimer(c);
            auto* second = new QTimer(c);
            first->setSingleShot(true);
            second->setSingleShot(true);
            QObject::connect(second, &QTimer::timeout, c, [&] { ++early; });
            QObject::connect(first, &QTimer::timeout, c, [&, c, second] {
                if (restart) {
                    second->start(2000);
                } else {
                    second->stop();
                    QTimer::singleShot(2000, c, [&] { ++early; });
                }
                QTimer::singleShot(300, c, [&] { done = true; });
            });
            first->start(10);
            second->start(20);
            // Both are due when the loop next looks at its timers.
            QThread::msleep(50);
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        QCOMPARE(early.load(), 0);
    }

    // A signal that cuts the dispatcher's wait short does not put the next
    // timer off: the wait goes on for what is left of it.
    void signalsDoNotPutATimerOff()
    {
        struct sigaction quiet{};
        quiet.sa_handler = [](int) {};
        struct sigaction before{};
        QCOMPARE(::sigaction(SIGUSR1, &quiet, &before), 0);
        bool firedWhileSignalled = false;
        {
            EpollThread t;
            std::atomic_bool ready{false};
            std::atomic_bool fired{false};
            pthread_t thread{};
            t.run([&, c = t.context] {
                thread = ::pthread_self();
                QTimer::singleShot(200, c, [&] { fired = true; });
                ready = true;
            });
            QTRY_VERIFY(ready.load());
            // A signal every 20 ms for up to ten times the timer's interval.
            QElapsedTimer clock;
            clock.start();
            while (!fired && clock.elapsed() < 2000) {
                ::pthread_kill(thread, SIGUSR1);
                QThread::msleep(20);
            }
            firedWhileSignalled = fired;
        }
        // The thread has ended: no signal of the test is still on its way.
        ::sigaction(SIGUSR1, &before, nullptr);
        QVERIFY(firedWhileSignalled);
    }

    // A repeating timer whose handler runs an event loop of its own longer
    // than its interval is not entered again from that loop; it goes on
    // firing once the handler is done.
    void timerHandlerRunningAnEventLoop()
    {
        EpollThread t;
        std::atomic_int deepest{0};
        std::atomic_int calls{0};
        std::atomic_bool done{false};
        t.run([&, c = t.context] {
            auto* repeating = new QTimer(c);
            auto depth = std::make_shared<int>(0);
            QObject::connect(repeating, &QTimer::timeout, c, [&, depth, repeating] {
                ++*depth;
                deepest = qMax(deepest.load(), *depth);
                if (++calls == 1) {
                    QEventLoop inner;
                    QTimer::singleShot(100, &inner, &QEventLoop::quit);
                    inner.exec();
                } else if (calls == 4) {
                    repeating->stop();
                    done = true;
                }
                --*depth;
            });
            repeating->start(5);
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        QCOMPARE(deepest.load(), 1);
    }

    // Every client's ping is answered; then the first answer the server
    // reads ends every other connection of that pass before its turn.
    void sockets()
    {
        EpollThread t;
        constexpr int kClients = 200;
        std::atomic_int echoed{0};
        std::atomic_int survivors{-1};
        t.run([&, c = t.context] {
            auto* server = new QTcpServer(c);
            if (!server->listen(QHostAddress::LocalHost, 0))
                return;
            QObject::connect(server, &QTcpServer::newConnection, c, [server] {
                while (QTcpSocket* s = server->nextPendingConnection())
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            });
            for (int i = 0; i < kClients; ++i) {
                auto* client = new QTcpSocket(c);
                QObject::connect(client, &QTcpSocket::connected, client, [client] { client->write("ping"); });
                QObject::connect(client, &QTcpSocket::readyRead, client, [&, client] {
                    if (client->readAll() == "ping")
                        ++echoed;
                });
                client->connectToHost(QHostAddress::LocalHost, server->serverPort());
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(echoed.load(), kClients, 10000);

        t.run([&, c = t.context] {
            auto* server = new QTcpServer(c);
            if (!server->listen(QHostAddress::LocalHost, 0))
                return;
            auto* accepted = new QList<QPointer<QTcpSocket>>;
            QObject::connect(server, &QTcpServer::destroyed, [accepted] { delete accepted; });
            QObject::connect(server, &QTcpServer::newConnection, c, [server, accepted, &survivors] {
                while (QTcpSocket* s = server->nextPendingConnection()) {
                    *accepted << s;
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s, accepted, &survivors] {
                        if (survivors >= 0)
                            return;
                        for (const QPointer<QTcpSocket>& other : *accepted) {
                            if (other && other != s)
                                delete other.data();
                        }
                        survivors = int(std::count_if(accepted->begin(), accepted->end(),
                                                      [](const QPointer<QTcpSocket>& p) { return !p.isNull(); }));
                    });
                }
            });
            // Connected first, then every client writes at once: the server's
            // sockets are readable in the same pass.
            auto* clients = new QList<QTcpSocket*>;
            QObject::connect(server, &QTcpServer::destroyed, [clients] { delete clients; });
            for (int i = 0; i < 20; ++i) {
                auto* client = new QTcpSocket(c);
                *clients << client;
                client->connectToHost(QHostAddress::LocalHost, server->serverPort());
            }
            QTimer::singleShot(300, c, [clients] {
                for (QTcpSocket* client : *clients)
                    client->write("x");
                for (QTcpSocket* client : *clients)
                    client->flush();
            });
        });
        QTRY_COMPARE_WITH_TIMEOUT(survivors.load(), 1, 10000);
    }

    void postedEventsAndDeferredDeletes()
    {
        EpollThread t;
        std::atomic_int ran{0};
        for (int i = 0; i < 1000; ++i)
            t.run([&] { ++ran; });
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 1000, 5000);
        std::atomic_bool gone{false};
        t.run([&, c = t.context] {
            auto* doomed = new QObject(c);
            QObject::connect(doomed, &QObject::destroyed, [&] { gone = true; });
            doomed->deleteLater();
        });
        QTRY_VERIFY_WITH_TIMEOUT(gone.load(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestEpollDispatcher)
#include "tst_epolldispatcher.moc"
