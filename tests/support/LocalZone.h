#pragma once

// Runs a test in another local zone (TZ) and puts the machine's zone back afterwards.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class LocalZone {
public:
    explicit LocalZone(const char *zone)
    {
        if (const char *was = std::getenv("TZ"))
            m_was = was;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone()
    {
        if (m_was)
            setenv("TZ", m_was->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    std::optional<std::string> m_was;
};
