/*
 * Puts the interface thread's loop, idle work, timers and input watches on top of Qt's event loop.
 * The callbacks run from that loop, so nothing fires before RunMessageLoop or another Qt loop is
 * turning.
 */
#include "ui/win/loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace bvui {

int RunMessageLoop() { return QCoreApplication::exec(); }

void QuitMessageLoop(int code) { QCoreApplication::exit(code); }

namespace {

struct Idle {
  std::function<void()> handler;
  QMetaObject::Connection connection;
};

Idle& TheIdle() {
  static Idle idle;
  return idle;
}

}  // namespace

void SetIdleHandler(std::function<void()> handler) {
  // One handler at a time: the old connection goes first, or the slot would run twice per wait.
  // Without an event dispatcher the handler is stored but not connected.
  Idle& idle = TheIdle();
  QObject::disconnect(idle.connection);
  idle.handler = std::move(handler);
  if (!idle.handler) return;
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    idle.connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] {
      // A handler may set another one: it runs from a copy.
      if (const std::function<void()> run = TheIdle().handler) run();
    });
}

Timer::Timer(std::function<void()> tick) : timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, std::move(tick));
}

Timer::~Timer() = default;

void Timer::Start(uint32_t ms, bool once) {
  timer_->setSingleShot(once);
  // QTimer takes a signed int, so a longer time is held at 0x7FFFFFFF; 0xFFFFFFFF would otherwise
  // become -1.
  timer_->start(static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)));
}

void Timer::Stop() { timer_->stop(); }

bool Timer::IsActive() const { return timer_->isActive(); }

void Timer::Once(uint32_t ms, std::function<void()> task) {
  // With the application as context, the task is dropped if that object goes first.
  QTimer::singleShot(static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)), QCoreApplication::instance(), std::move(task));
}

ReadWatch::ReadWatch(int fd, std::function<void()> ready)
    : notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), std::move(ready));
}

ReadWatch::~ReadWatch() = default;

}  // namespace bvui
