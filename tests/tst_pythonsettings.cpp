/*
 * Checks, without a window, how the chosen Python environment is read from the settings file, how
 * the file's new content is made from its old content and a choice, and how a stored choice
 * becomes a path. Each test is a pair: the slot ending in _data fills a table, and Qt Test runs
 * the slot of the same name once for each row. The tests share no state, so they can run in any
 * order.
 */
#include "settings/pythonsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPythonSettings : public QObject
{
    Q_OBJECT

private slots:
    // What a start reads, and what closing writes back, the other lines
    // left as they were.
    void readAndWritten_data()
    {
        QTest::addColumn<QByteArray>("content"); // the file; "<none>" for no file
        QTest::addColumn<QString>("read");       // the choice a start tries first
        QTest::addColumn<QString>("chosen");     // what the window then keeps
        QTest::addColumn<QByteArray>("written");

        const QByteArray module = "[module]\npath=/usr/lib\n";
        // clang-format off
        QTest::newRow("no file, nothing chosen") << QByteArray("<none>") << "" << "" << QByteArray();
        QTest::newRow("no section, nothing chosen: none added") << module << "" << "" << module;
        QTest::newRow("no section, a venv chosen") << module << "" << "/home/ann/yolo-env"
                                                   << module + "\n[python]\nenvironment=/home/ann/yolo-env\n";
        // Section and key are found whatever their case and with blanks around the equals sign. An
        // unchanged choice leaves the line's own spelling alone.
        QTest::newRow("a chosen executable") << QByteArray("[Python]\nEnvironment = /usr/bin/python3.12\n")
                                             << "/usr/bin/python3.12" << "/usr/bin/python3.12"
                                             << QByteArray("[Python]\nEnvironment = /usr/bin/python3.12\n");
        // Going back empties the value but keeps the section and its key.
        QTest::newRow("back to the automatic order") << QByteArray("[python]\nenvironment=/opt/env\n[model]\npath=\n")
                                                     << "/opt/env" << ""
                                                     << QByteArray("[python]\nenvironment=\n[model]\npath=\n");
        // The quotes keep the blanks at both ends, which belong to the folder's name.
        QTest::newRow("a folder with blanks") << QByteArray("[python]\nenvironment=\" /home/ann/my env \"\n")
                                              << " /home/ann/my env " << " /home/ann/my env "
                                              << QByteArray("[python]\nenvironment=\" /home/ann/my env \"\n");
        // clang-format on
    }

    void readAndWritten()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, read);
        QFETCH(QString, chosen);
        QFETCH(QByteArray, written);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("Orvisk.ini"));
        if (content != "<none>") {
            QFile ini(file);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(content);
        } else {
            // The marker must not reach the writer as if it were content: a missing file counts as
            // empty.
            content.clear();
        }
        QCOMPARE(readPythonEnvironment(file), read);
        QCOMPARE(withPythonEnvironment(content, chosen), written);
    }

    void pathOfTheChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("path");
        QTest::newRow("automatic") << ""
                                   << "";
        // The trailing slash is dropped.
        QTest::newRow("absolute") << "/home/ann/yolo-env/"
                                  << "/home/ann/yolo-env";
        QTest::newRow("beside a portable copy") << "env/bin/python3"
                                                << "/media/stick/orvisk/env/bin/python3";
        QTest::newRow("above it") << "../envs/yolo"
                                  << "/media/stick/envs/yolo";
    }

    void pathOfTheChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, path);
        // A relative choice is resolved against the folder given second, so "../envs/yolo" from
        // /media/stick/orvisk leads to /media/stick/envs/yolo.
        QCOMPARE(pythonEnvironmentPath(stored, QStringLiteral("/media/stick/orvisk")), path);
    }
};

QTEST_GUILESS_MAIN(TestPythonSettings)

#include "tst_pythonsettings.moc"
