// Local time as TZ says, for the life of a test.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace vl::test {

class LocalZone {
  public:
    explicit LocalZone(const char *Zone) : FOld(qgetenv("TZ")), FHad(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", Zone);
        tzset();
    }
    ~LocalZone()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

  private:
    QByteArray FOld;
    bool FHad;
};

} // namespace vl::test
