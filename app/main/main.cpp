#include "kits/logger.h"
#include "platform/paths.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
    nvlog::Logger::instance().setLevel(nvlog::TraceLevel);
    nvlog::Logger::instance().setLogFile(platform::logFilePath());
    LOG_INFO() << "nortaviaClient started";
    return 0;
}
