/*
 * Carries a termination signal out of the handler and into the Qt event loop through a
 * non-blocking pipe. The handler writes a byte, the notifier wakes on the read end, and OnSignal
 * drains the pipe and ends the loops. The pipe is shared file-wide, so one object at a time owns
 * it and the handlers.
 */
#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignalCaught(int)
{
    // The interrupted code may be about to read errno, and write() can change it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // A second object or a failed pipe2 leaves notifier_ null, and the destructor then touches
    // neither handlers nor pipe.
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::OnSignal);
    struct sigaction action = {};
    action.sa_handler = OnSignalCaught;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_) return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Default handling returns before the pipe closes, so a later signal does not write to a
    // closed descriptor.
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
    delete notifier_;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::OnSignal()
{
    char buffer[16];
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {}
    // exit(), not quit(): quit() is ignored before QCoreApplication::exec()
    // runs, and the agreement dialog runs before it.
    QCoreApplication::exit(0);
}
