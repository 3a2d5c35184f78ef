#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

// An object that serves one connection while it lives (a statement cache, a gathering of change
// stamps), named by a property of the connection's driver so every routine writing on the
// connection finds it. Of nested ones on one connection the outermost serves; the inner ones
// stand aside and serve nothing.
template <typename T>
class ConnectionScope {
public:
    ConnectionScope(QSqlDatabase db, const char *property, T *self) : m_db(std::move(db)), m_property(property)
    {
        QSqlDriver *driver = m_db.driver();
        if (driver && !of(driver, property)) {
            set(driver, self);
            m_serving = true;
        }
    }
    ~ConnectionScope()
    {
        if (m_serving)
            set(m_db.driver(), nullptr);
    }
    ConnectionScope(const ConnectionScope &) = delete;
    ConnectionScope &operator=(const ConnectionScope &) = delete;

    // The one serving `driver`'s connection, or nullptr.
    static T *of(const QSqlDriver *driver, const char *property)
    {
        if (!driver)
            return nullptr;
        const QVariant value = driver->property(property);
        return value.isValid() ? reinterpret_cast<T *>(value.value<quintptr>()) : nullptr;
    }

    bool serving() const { return m_serving; }
    const QSqlDatabase &db() const { return m_db; }
    // Stands aside for a while (nobody serves) or serves again as `self`; for a serving scope.
    void pause() { set(m_db.driver(), nullptr); }
    void resume(T *self) { set(m_db.driver(), self); }

private:
    void set(QSqlDriver *driver, T *self) const
    {
        if (driver)
            driver->setProperty(m_property, self ? QVariant::fromValue(quintptr(self)) : QVariant());
    }

    QSqlDatabase m_db;
    const char *m_property;
    bool m_serving = false;
};
