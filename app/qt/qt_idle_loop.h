#pragma once
// The application's idle event on Qt. The handler makes one transition per
// call and clears `done` when it wants to be called again.
//
// An idle call is a low-priority event posted to this object ("tick"). Every
// event already queued at normal priority, such as a message the previous
// call posted, is delivered before it, and so are repaint requests posted
// before it. While the handler leaves `done` false the tick is posted again
// after each call. Once `done` stays true nothing is posted: the loop sleeps
// until some other event is delivered in this thread (input, a posted
// message, a repaint, a timer), which arms one new tick, just as an idle
// handler runs again after the next message has been handled.
#include <QEvent>
#include <QObject>
#include <functional>

class QtIdleLoop : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(bool& done)>;

  explicit QtIdleLoop(QObject* parent = nullptr);
  ~QtIdleLoop() override;

  // Installs the one idle handler and asks for a first call.
  void SetHandler(Handler handler);
  // After this no call reaches the old handler, not even one already queued.
  void ClearHandler();
  bool HasHandler() const { return static_cast<bool>(handler_); }

  // Asks for one idle call once the queue has emptied; a second request
  // before that call is the same request.
  void Arm();
  bool Armed() const { return armed_; }

  static QEvent::Type TickType();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Tick();

  Handler handler_;
  bool armed_ = false;
  bool running_ = false;
};
