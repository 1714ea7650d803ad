// The saving and resume threads raise and lower the window's flags on the
// window's thread only: the end of a run reaches them as a queued signal,
// an end that a later start overtook leaves that start's flags up, and a
// thread destroyed with its end still queued leaves none raised.
#include "resume/QResumeRecoveryThread.h"
#include "save/QSavingFilesThread.h"
#include "store/FoundItemStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One thread kind: how to make it over the window's worker flag, and how to
// start a run that ends at once.
struct Kind {
    const char* Name;
    std::function<std::unique_ptr<QThread>(std::atomic<bool>& worker)> Make;
    std::function<void(QThread&)> Start;
};

struct Fixture {
    QTemporaryDir dir;
    FoundItemStore store;
    std::atomic<bool> saving{false}, pending{false}, cdRaw{false}, scanSaved{false};
    int32_t listMode = 1;
    QString destination;
};

std::vector<Kind> Kinds(Fixture& f)
{
    return {
        {"saving",
         [&f](std::atomic<bool>& worker) {
             auto t = std::make_unique<QSavingFilesThread>();
             t->SetStore(&f.store);
             SavingShared shared;
             shared.WorkerRunning = &worker;
             shared.SavingRunning = &f.saving;
             shared.StartPending = &f.pending;
             shared.CdRawMode = &f.cdRaw;
             shared.ListMode = &f.listMode;
             shared.RecoveryDestination = &f.destination;
             t->SetShared(shared);
             return std::unique_ptr<QThread>(std::move(t));
         },
         [&f](QThread& t) { static_cast<QSavingFilesThread&>(t).Start(QString(), f.dir.filePath("out"), 0, nullptr); }},
        {"resume",
         [&f](std::atomic<bool>& worker) {
             auto t = std::make_unique<QResumeRecoveryThread>();
             t->SetStore(&f.store);
             t->SetContext({&worker, &f.scanSaved, nullptr});
             return std::unique_ptr<QThread>(std::move(t));
         },
         [&f](QThread& t) { static_cast<QResumeRecoveryThread&>(t).Start(f.dir.filePath("none.kvs")); }},
    };
}

TEST(WindowFlags, OnlyTheWindowsThreadLowersThem)
{
    Fixture f;
    for (const Kind& k : Kinds(f)) {
        SCOPED_TRACE(k.Name);
        std::atomic<bool> worker{false};
        {
            auto t = k.Make(worker);
            k.Start(*t);
            EXPECT_TRUE(worker) << "up before the run begins";
            ASSERT_TRUE(t->wait(10000));
            EXPECT_TRUE(worker) << "the run itself lowered the flag";
            QCoreApplication::processEvents();
            EXPECT_FALSE(worker) << "the queued end did not lower it";
        }
        {
            auto t = k.Make(worker);
            k.Start(*t);
            ASSERT_TRUE(t->wait(10000));
            EXPECT_TRUE(worker);
            t.reset();  // its end still queued
            EXPECT_FALSE(worker) << "a destroyed thread left the flag raised";
        }
    }
}

TEST(WindowFlags, AnEndALaterStartOvertookLeavesItsFlagUp)
{
    Fixture f;
    std::atomic<bool> worker{false};
    QResumeRecoveryThread t;
    t.SetStore(&f.store);
    t.SetContext({&worker, &f.scanSaved, nullptr});
    t.Start(f.dir.filePath("none.kvs"));
    ASSERT_TRUE(t.wait(10000));
    // The second run waits in the open of a pipe until it gets a writer.
    const QByteArray fifo = f.dir.filePath("held.kvs").toLocal8Bit();
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    t.Start(QString::fromLocal8Bit(fifo));
    QCoreApplication::processEvents();  // the first run's end
    EXPECT_TRUE(worker) << "the first run's end lowered the second's flag";
    const int w = open(fifo.constData(), O_WRONLY);
    ASSERT_GE(w, 0);
    close(w);
    ASSERT_TRUE(t.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(worker);
}

}  // namespace

// The window offers Recover again once it has seen a run's end, while the
// thread still sends its last signals: a start then is a new run, not a stop.
TEST(WindowFlags, AStartAfterTheSeenEndOfARunBeginsANewOne)
{
    Fixture f;
    std::atomic<bool> worker{false}, restarting{false};
    auto t = Kinds(f).front().Make(worker);
    auto& saving = static_cast<QSavingFilesThread&>(*t);
    std::mutex m;
    std::vector<bool> stopped;
    QObject::connect(
        &saving, &QSavingFilesThread::RunSummary, &saving,
        [&](SavingSummary s) {
            std::lock_guard<std::mutex> lock(m);
            stopped.push_back(s.Stopped);
            if (stopped.size() > 1) return;
            // Hold the first run's thread until the window starts again.
            for (int i = 0; i < 30000 && !restarting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        Qt::DirectConnection);
    saving.Start(QString(), f.dir.filePath("out"), 0, nullptr);
    for (int i = 0; i < 30000 && worker; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(worker) << "the first run's end never reached the window";
    restarting = true;
    saving.Start(QString(), f.dir.filePath("out"), 0, nullptr);
    EXPECT_TRUE(worker) << "the second start was taken for a stop";
    ASSERT_TRUE(saving.wait(30000));
    QCoreApplication::processEvents();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(stopped, (std::vector<bool>{false, false}));
    EXPECT_FALSE(worker);
}
