// The environments the Python row lists, found from their files alone: each
// row lays out a small tree in a temporary home as the tools lay it out,
// then reads what the list shows of it.

#include "environments/environmentsearch.h"
#include "pythonlayout.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives the path with symbolic links and ".." resolved. QFileInfo gives an empty string for a path
// that does not exist, so the folder has to be there before this is called.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// One environment as a line: the setting, the Python version, the
// packages' versions and why it cannot be used, where it cannot.
QString shown(const PythonEnvironment &environment)
{
    // The packages are gathered in this fixed order whatever the order of the steps, and a package
    // without a version adds nothing. With none at all, the line is only the setting and the
    // version, as in "$H/own | 3.11.2".
    QStringList packages;
    if (!environment.ultralytics.isEmpty())
        packages << QStringLiteral("ultralytics ") + environment.ultralytics;
    if (!environment.torch.isEmpty())
        packages << QStringLiteral("torch ") + environment.torch;
    if (!environment.numpy.isEmpty())
        packages << QStringLiteral("numpy ") + environment.numpy;
    QString line = environment.setting + QStringLiteral(" | ") + environment.version;
    if (!packages.isEmpty())
        line += QStringLiteral(" | ") + packages.join(QStringLiteral(", "));
    if (!environment.unusable.isEmpty())
        line += QStringLiteral(" (") + environment.unusable + u')';
    return line;
}

// Lays out what `steps` say under `t`, "$H" being the home folder:
//   python PREFIX MINOR [static|debian]  an installation of 3.MINOR
//   venv AT BASE VERSION [system]        a venv of BASE, as python -m venv makes it
//   file PATH [TEXT]                     a file; "\n" in TEXT a line break
//   binary PATH                          an executable of the ELF kind
//   latin1 PATH                          pyvenv.cfg text that is not UTF-8, appended
//   dir PATH                             a folder (a package's dist-info)
//   link TARGET AT                       a symbolic link
void lay(const Layout &t, const QString &root, const QStringList &steps)
{
    for (const QString &step : steps) {
        // Splitting at every space means that no path in a step may hold one. Empty parts are
        // kept, so the text of a "file" step comes back unchanged when it is joined again below.
        QStringList words = step.split(u' ');
        // Paths under the root as Layout takes them; a file's text as it stands.
        for (qsizetype i = 1; i < words.size() && (i < 2 || words.at(0) != u"file"); ++i) {
            // The slash is part of the test, so a folder whose name only begins like the root is
            // left alone. With the root /tmp/x, "/tmp/x/opt/conda" becomes "opt/conda", while
            // "opt/py312" is relative already and stays.
            if (words.at(i).startsWith(root + u'/'))
                words[i] = words.at(i).sliced(root.size() + 1);
        }
        const QString &verb = words.at(0);
        if (verb == u"python") {
            // value() gives an empty string where the word is missing, so a plain "python PREFIX
            // MINOR" takes the last case below, the library folder "lib".
            const QString kind = words.value(3);
            t.installation(words.at(1), words.at(2).toInt(),
                           kind == u"static"   ? QString()
                           : kind == u"debian" ? QStringLiteral("lib/x86_64-linux-gnu")
                                               : QStringLiteral("lib"));
        } else if (verb == u"venv") {
            // The second field of the version is the minor one: "3.12.1" gives 12. The whole
            // version goes only into the line for pyvenv.cfg.
            const int minor = words.at(3).section(u'.', 1, 1).toInt();
            t.venv(words.at(1), words.at(2), minor, QStringLiteral("version = ") + words.at(3));
            // Edits the pyvenv.cfg just laid by turning its "= false" into "= true", so the venv
            // sees its base's packages. The position is at the end after readAll(); resize(0)
            // empties the file and brings the position back to the start, without which the new
            // text would follow the old.
            if (words.value(4) == u"system") {
                QFile config(t.path(words.at(1) + QStringLiteral("/pyvenv.cfg")));
                QVERIFY(config.open(QIODevice::ReadWrite));
                QByteArray text = config.readAll().replace("= false", "= true");
                config.resize(0);
                config.write(text);
            }
        } else if (verb == u"file") {
            // The rows write a line break as a backslash and an "n", which become a real one here.
            // Without TEXT the file is empty.
            t.file(words.at(1), words.mid(2).join(u' ').replace(QStringLiteral("\\n"), QStringLiteral("\n")).toUtf8());
        } else if (verb == u"binary") {
            t.file(words.at(1), binary, true);
        } else if (verb == u"latin1") {
            // The byte E9 would open a sequence of three bytes in UTF-8, and the line break after
            // it cannot continue one, so the file no longer decodes. Appending leaves the settings
            // above it as they were.
            QFile config(t.path(words.at(1)));
            QVERIFY(config.open(QIODevice::Append));
            config.write("# caf\xe9\n");
        } else if (verb == u"dir") {
            t.folder(words.at(1));
        } else if (verb == u"link") {
            // The target comes first in the step and is made absolute; the link's own place stays
            // relative to the root.
            t.link(t.path(words.at(1)), words.at(2));
        } else {
            // A misspelt verb fails the row instead of leaving a tree that lacks something.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

} // namespace

// Runs the search on made-up trees, one a row. A row gives the steps that lay the tree, the
// variables the search sees and the lines the list should show, in order. Rows are built before
// any temporary folder exists, so they name it by $H and $T, which listsEveryKind() replaces.
class TestEnvironmentSearch : public QObject
{
    Q_OBJECT

private slots:
    void listsEveryKind_data()
    {
        QTest::addColumn<QStringList>("steps");       // what lies under the root; $H is the home folder
        QTest::addColumn<QStringList>("environment"); // variables besides HOME
        QTest::addColumn<QStringList>("expected");    // as the list shows them, $T the root

        // The base of most venvs below. It lies where no row's search looks, so it must not show
        // up as an environment itself.
        const QString py312 = QStringLiteral("python opt/py312 12");
        const QString packages = QStringLiteral("lib/python3.12/site-packages");
        // clang-format off
        QTest::newRow("nothing") << QStringList{"dir $H"} << QStringList{} << QStringList{};

        // The link in versions leads to the same environment as envs/proj; the row wants the path
        // under envs and no second line for the link.
        QTest::newRow("pyenv's versions, an environment of pyenv-virtualenv once")
            << QStringList{"python $H/.pyenv/versions/3.12.1 12", "python $H/.pyenv/versions/3.9.18 9",
                           "venv $H/.pyenv/versions/3.12.1/envs/proj $H/.pyenv/versions/3.12.1 3.12.1",
                           "link $H/.pyenv/versions/3.12.1/envs/proj $H/.pyenv/versions/proj"}
            << QStringList{}
            << QStringList{"$H/.pyenv/versions/3.12.1 | 3.12.1", "$H/.pyenv/versions/3.12.1/envs/proj | 3.12.1",
                           "$H/.pyenv/versions/3.9.18 | 3.9.18"};
        // The variable takes the place of ~/.pyenv: the 3.12.1 laid there is not expected.
        QTest::newRow("PYENV_ROOT") << QStringList{"python $T/pyenv/versions/3.13.0 13", "python $H/.pyenv/versions/3.12.1 12"}
                                    << QStringList{"PYENV_ROOT=$T/pyenv"}
                                    << QStringList{"$T/pyenv/versions/3.13.0 | 3.13.0"};
        // Here the version shown is 3.7 although the folder is called 3.7.16, unlike the supported
        // versions above, which show their folder's full number.
        QTest::newRow("an unsupported version greyed")
            << QStringList{"python $H/.pyenv/versions/3.7.16 7"}
            << QStringList{} << QStringList{u"$H/.pyenv/versions/3.7.16 | 3.7 (Python 3.7 には対応していません)"_qs};

        // Only the first has a file in conda-meta, whose name gives 3.10.13; the others show just
        // the minor version. $T/gone stands in conda's list but not on disk, so no line is
        // expected for it.
        QTest::newRow("conda's list, its base and envs, /opt/conda")
            << QStringList{"python $T/elsewhere/yolo 10", "file $T/elsewhere/yolo/conda-meta/python-3.10.13-h955ad1f_0.json {}",
                           "file $H/.conda/environments.txt $T/elsewhere/yolo\\n$T/gone\\n",
                           "python $H/miniconda3 11", "python $H/miniconda3/envs/a 12",
                           "python $H/micromamba/envs/b 13", "python $T/opt/conda 11"}
            << QStringList{}
            << QStringList{"$T/elsewhere/yolo | 3.10.13", "$H/miniconda3 | 3.11", "$H/miniconda3/envs/a | 3.12",
                           "$H/micromamba/envs/b | 3.13", "$T/opt/conda | 3.11"};

        // All three share one base but differ in the last number, so each version has to come from
        // the venv's own pyvenv.cfg.
        QTest::newRow("virtualenvwrapper, pipenv, poetry")
            << QStringList{py312, "venv $H/.virtualenvs/a opt/py312 3.12.1",
                           "venv $H/.local/share/virtualenvs/proj-AbC1 opt/py312 3.12.2",
                           "venv $H/.cache/pypoetry/virtualenvs/x-py3.12 opt/py312 3.12.3"}
            << QStringList{}
            << QStringList{"$H/.virtualenvs/a | 3.12.1", "$H/.local/share/virtualenvs/proj-AbC1 | 3.12.2",
                           "$H/.cache/pypoetry/virtualenvs/x-py3.12 | 3.12.3"};
        // As with PYENV_ROOT, the variable replaces the default folder, and the venv in
        // ~/.virtualenvs is not expected.
        QTest::newRow("WORKON_HOME") << QStringList{py312, "venv $T/work/a opt/py312 3.12.1", "venv $H/.virtualenvs/b opt/py312 3.12.1"}
                                     << QStringList{"WORKON_HOME=$T/work"} << QStringList{"$T/work/a | 3.12.1"};

        // Only folders directly in the home folder count: Documents/deeper is a good venv, yet no
        // line is expected for it. The versions are all equal, so they do not decide the order
        // here.
        QTest::newRow("venvs in the home folder, and Orvisk's own")
            << QStringList{py312, "venv $H/yolo-env opt/py312 3.12.1", "venv $H/.venv opt/py312 3.12.1",
                           "venv $H/venv opt/py312 3.12.1", "venv $H/.local/share/orvisk/venv opt/py312 3.12.1",
                           "dir $H/Documents", "venv $H/Documents/deeper opt/py312 3.12.1"}
            << QStringList{}
            << QStringList{"$H/.local/share/orvisk/venv | 3.12.1", "$H/.venv | 3.12.1", "$H/venv | 3.12.1",
                           "$H/yolo-env | 3.12.1"};

        // The link in libs, the loader's folder in this test, leads to the library of usr's own
        // 3.11, so it must add no line. patchlevel.h gives 3.11 its full version; 3.12 has no such
        // file and shows the minor one alone.
        QTest::newRow("the system's, and the loader's library of the same once")
            << QStringList{"python usr 11 debian", "binary usr/bin/python3.12", "file usr/lib/python3.12/os.py",
                           "file usr/lib/x86_64-linux-gnu/libpython3.12.so.1.0",
                           "file usr/include/python3.11/patchlevel.h #define PY_VERSION \"3.11.2\"",
                           "link $T/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0 libs/libpython3.11.so.1.0"}
            << QStringList{}
            << QStringList{"$T/usr/bin/python3.12 | 3.12", "$T/usr/bin/python3.11 | 3.11.2"};

        QTest::newRow("the activated venv, PATH's python3 and the home's venv are one")
            << QStringList{py312, "venv $H/yolo-env opt/py312 3.12.1"}
            << QStringList{"VIRTUAL_ENV=$H/yolo-env", "PATH=$H/yolo-env/bin"}
            << QStringList{"$H/yolo-env | 3.12.1"};
        // The active environment is the older one and lies in a folder that nothing but
        // CONDA_PREFIX names, so the variable alone both finds it and puts it on top.
        QTest::newRow("an activated conda environment first")
            << QStringList{"python $T/envs/active 10", "python $H/miniconda3 11"}
            << QStringList{"CONDA_PREFIX=$T/envs/active"}
            << QStringList{"$T/envs/active | 3.10", "$H/miniconda3 | 3.11"};

        // By name d-good would come last; it comes first because the other three cannot be used.
        // c-gone is no more than a pyvenv.cfg whose home does not exist, and its version is still
        // shown.
        QTest::newRow("unusable ones greyed, last")
            << QStringList{py312, "python opt/static 12 static", "venv $H/a-broken opt/py312 3.12.1", "latin1 $H/a-broken/pyvenv.cfg",
                           "venv $H/b-static opt/static 3.12.1", "file $H/c-gone/pyvenv.cfg home = /nowhere/bin\\nversion = 3.12.1\\n",
                           "venv $H/d-good opt/py312 3.12.1"}
            << QStringList{}
            << QStringList{"$H/d-good | 3.12.1", u"$H/a-broken | 3.12.1 (pyvenv.cfg が UTF-8 テキストではありません)"_qs,
                           u"$H/b-static | 3.12.1 (共有ライブラリがありません)"_qs,
                           u"$H/c-gone | 3.12.1 (元の Python が見つかりません)"_qs};

        // ultralytics_thop is another package whose name begins alike: environment a has it and
        // must show no ultralytics. Names match whatever their case (Torch), "+cpu" stays part of
        // the version, and the egg-info's "-py3.12" does not. Having ultralytics puts b before a.
        QTest::newRow("versions from dist-info and egg-info, ultralytics first")
            << QStringList{py312, "venv $H/a opt/py312 3.12.1", "venv $H/b opt/py312 3.12.1",
                           "dir $H/b/" + packages + "/ultralytics-8.3.28.dist-info",
                           "dir $H/b/" + packages + "/ultralytics_thop-2.0.11.dist-info",
                           "dir $H/b/" + packages + "/torch-2.5.1+cpu.dist-info",
                           "file $H/b/" + packages + "/numpy-1.26.4-py3.12.egg-info",
                           "dir $H/a/" + packages + "/ultralytics_thop-2.0.11.dist-info",
                           "dir $H/a/" + packages + "/Torch-2.4.0.dist-info"}
            << QStringList{}
            << QStringList{"$H/b | 3.12.1 | ultralytics 8.3.28, torch 2.5.1+cpu, numpy 1.26.4", "$H/a | 3.12.1 | torch 2.4.0"};
        // The two venvs share a base and differ only in "system": shared sees numpy from the base
        // and ultralytics from the user's folder, own sees neither. Debian's dist-packages lies
        // under python3, without the minor version.
        QTest::newRow("the base's and the user's packages where the environment sees them")
            << QStringList{"python usr 11 debian", "dir usr/lib/python3/dist-packages/numpy-1.24.2.egg-info",
                           "dir $H/.local/lib/python3.11/site-packages/ultralytics-8.3.0.dist-info",
                           "venv $H/shared $T/usr 3.11.2 system", "venv $H/own $T/usr 3.11.2"}
            << QStringList{}
            << QStringList{"$H/shared | 3.11.2 | ultralytics 8.3.0, numpy 1.24.2", "$T/usr/bin/python3.11 | 3.11 | ultralytics 8.3.0, numpy 1.24.2",
                           "$H/own | 3.11.2"};
        // clang-format on
    }

    // Lays the row's tree, points the search at folders inside it, and compares the list as text.
    void listsEveryKind()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, expected);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The lines are compared as text, so the root is resolved first: a temporary folder
        // reached through a link could otherwise differ from the paths found.
        const QString root = canonical(folder.path());
        const QString home = root + QStringLiteral("/home");
        // Takes the text by value because replace() changes it in place. "$H/venv" becomes the
        // root followed by "/home/venv".
        const auto expand = [&](QString text) { return text.replace("$H", home).replace("$T", root); };
        const Layout t(root);
        t.folder(QStringLiteral("home"));
        QStringList laid;
        for (const QString &step : steps)
            laid << expand(step);
        // Steps run in the order written, and some need an earlier one: latin1 appends to the
        // pyvenv.cfg that a venv step made.
        lay(t, root, laid);

        EnvironmentSearch search;
        search.environment.insert(QStringLiteral("HOME"), home);
        // Split at the first "=" only, so a value may hold more of them.
        for (const QString &variable : environment)
            search.environment.insert(variable.section(u'=', 0, 0), expand(variable.section(u'=', 1)));
        search.currentFolder = home;
        search.ownVenv = home + QStringLiteral("/.local/share/orvisk/venv");
        // These folders stand in for the real system ones, so that the Pythons of the machine
        // running the test do not get into the list.
        search.systemFolders = {root + QStringLiteral("/usr/bin")};
        search.condaRoots = {root + QStringLiteral("/opt/conda")};
        search.libraryFolders = {root + QStringLiteral("/libs")};

        QStringList found;
        for (const PythonEnvironment &environment : listedOrder(findPythonEnvironments(search)))
            found << shown(environment);
        for (QString &line : expected)
            line = expand(line);
        // Comparing whole lists checks the order too, and fails on an environment too many as well
        // as on one missing.
        QCOMPARE(found, expected);
    }
};

QTEST_GUILESS_MAIN(TestEnvironmentSearch)

#include "tst_environmentsearch.moc"
