// tessoran-idle-floor: the floor of an idle master's processor time, measured beside it. A bare Qt
// program with a window system (offscreen) and one timer every 100 ms that does nothing: what any
// program of this kind costs while it waits for its next pass.

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, &app, [&ticks] { ++ticks; });
    timer.start(100);
    return app.exec();
}
