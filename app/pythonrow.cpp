/*
 * Keeps the choice of Python environment for the next start and makes a new environment on
 * request. setUp() records the stored setting and works out which environment the process runs in;
 * the later comparisons depend on both, so it comes first. choose() takes a pick from the dialog
 * or from a finished creation, checks it, redraws the line and offers a restart where the pick is
 * not what runs now. create() only starts the work: its progress and outcome come back through the
 * signals connected in the constructor, which pass them to the window's hooks.
 */
#include "app/pythonrow.h"

#include "app/pythonbox.h"
#include "common/prompts.h"
#include "detectionrun/detectionrun.h"
#include "environments/environmentcreation.h"
#include "environments/environmentsearch.h"
#include "settings/pythonsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <utility>

namespace {

// Stands for an empty setting, which is how the code below tells the automatic order from a chosen
// environment.
const QString automaticEntry = QStringLiteral("自動 (起動した環境)");

// The system's installations are kept by their executable: one prefix may
// hold several versions.
bool isSystemPrefix(const QString &folder)
{
    return folder == u"/usr" || folder == u"/usr/local";
}

// `path` with the home folder written "~".
QString shortPath(const QString &path, const QString &home)
{
    // The slash is part of the comparison: with the home "/home/a", "/home/a/env" becomes "~/env"
    // but "/home/ab/env" stays whole. An empty home has to be ruled out, since every absolute path
    // would then match and "/usr" would read "~/usr".
    if (!home.isEmpty() && home != u"/" && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.sliced(home.size());
    return path;
}

// An environment as the line and the list show it.
QString label(const PythonEnvironment &environment, const QString &home)
{
    // Each part is left out where its field is empty. In full it reads like "~/env — Python
    // 3.11.2, ultralytics 8.1.0 (reason)", the reason present only for an environment that cannot
    // be used.
    QString text = shortPath(environment.setting, home);
    if (!environment.version.isEmpty())
        text += QStringLiteral(" — Python ") + environment.version;
    if (!environment.ultralytics.isEmpty())
        text += QStringLiteral(", ultralytics ") + environment.ultralytics;
    if (!environment.unusable.isEmpty())
        text += QStringLiteral(" (%1)").arg(environment.unusable);
    return text;
}

} // namespace

// The box and the prompts are held by reference, so both must outlive the row.
struct PythonRow::Private
{
    Private(PythonBox &box, Prompts &prompts, const QString &title, const QString &programFolder, Hooks hooks)
        : box(box), prompts(prompts), title(title), programFolder(programFolder), hooks(std::move(hooks))
    {
    }

    PythonBox &box;
    Prompts &prompts;
    QString title;
    EnvironmentSearch search;
    QString programFolder;
    Hooks hooks;
    // Empty for the automatic order. Otherwise kept as it was given, possibly relative to the
    // program folder, so it goes through pythonEnvironmentPath() before use as a path.
    QString setting;
    // Filled by setUp() when the interpreter's name can be read. An empty folder means that the
    // running environment is unknown.
    PythonEnvironment inUse;
    QString pythonName;
    // True when the process runs in the environment that the stored setting named at the start;
    // needsRestart() uses it for a return to the automatic order.
    bool startedFromChoice = false;
    // Declared last, so it is destroyed before the hooks that its signals call.
    EnvironmentCreation creation;

    PythonEnvironment described(const QString &stored) const
    {
        return describePython(pythonEnvironmentPath(stored, programFolder), search);
    }

    // `chosen`: the chosen environment described, when one is chosen.
    void showChoice(const PythonEnvironment &chosen);
    void listEnvironments();
    bool needsRestart(const QString &chosen, const PythonEnvironment &environment) const;
    void refuse(const QString &message);
};

PythonRow::PythonRow(PythonBox &box, Prompts &prompts, const QString &title, const Places &places, Hooks hooks)
    : d(std::make_unique<Private>(box, prompts, title, places.programFolder, std::move(hooks)))
{
    if (!places.environment.isEmpty())
        d->search = EnvironmentSearch::ofSystem(places.environment, places.startFolder, places.userVenv);
    d->box.listOpening = [this] { d->listEnvironments(); };
    connect(&d->creation, &EnvironmentCreation::phaseStarted, this,
            [this](const QString &line) { d->hooks.log(line); });
    connect(&d->creation, &EnvironmentCreation::statusChanged, this,
            [this](const QString &status) { d->hooks.status(status); });
    connect(&d->creation, &EnvironmentCreation::finished, this, [this](const EnvironmentCreation::Outcome &outcome) {
        // The status line is cleared and the commands refreshed first, so that a box below does
        // not appear beside the status of a creation that has ended.
        d->hooks.status(QString());
        d->hooks.changed();
        if (outcome.cancelled) {
            d->hooks.log(QStringLiteral("検出用の Python 環境の作成を中止しました"));
        } else if (!outcome.succeeded) {
            d->hooks.log(outcome.failure);
            d->prompts.showBox({d->title, outcome.failure, Prompts::Icon::Error});
        } else {
            d->hooks.log(QStringLiteral("検出用の Python 環境を作成しました: %1 (ultralytics %2)")
                             .arg(outcome.folder, outcome.ultralytics));
            // The new environment passes the same usability check and restart question as one
            // picked by hand.
            choose(outcome.folder);
        }
    });
}

PythonRow::~PythonRow() = default;

QString PythonRow::setting() const
{
    return d->setting;
}

bool PythonRow::creating() const
{
    return d->creation.running();
}

void PythonRow::setUp(const QString &stored, const QString &pythonName)
{
    d->setting = stored;
    d->pythonName = pythonName;
    // "Python 3.11.2 (/usr)" gives the version "3.11.2", the minor version "11" and the prefix
    // "/usr". A name of another form leaves the environment in use unknown, and the line then
    // shows the name itself.
    static const QRegularExpression name(QStringLiteral("^Python (3\\.(\\d+)\\S*) \\((.*)\\)$"));
    const QRegularExpressionMatch match = name.match(pythonName);
    // The pattern also accepts empty parentheses, which give no prefix to describe.
    if (match.hasMatch() && !match.captured(3).isEmpty()) {
        const int minor = match.captured(2).toInt();
        d->inUse = describePython(match.captured(3), d->search, minor);
        // The running interpreter's own word on its version replaces whatever the description
        // found.
        d->inUse.version = match.captured(1);
        // With the prefix "/usr" and minor version 11 the setting becomes "/usr/bin/python3.11",
        // if that file exists. The folder alone would not tell it from a python3.12 beside it.
        const QString own = QDir(d->inUse.folder).filePath(QStringLiteral("bin/python3.%1").arg(minor));
        if (!d->inUse.venv && isSystemPrefix(d->inUse.folder) && QFileInfo(own).isFile())
            d->inUse.setting = own;
    }
    const PythonEnvironment chosen = stored.isEmpty() ? PythonEnvironment() : d->described(stored);
    d->startedFromChoice = !stored.isEmpty() && sameEnvironment(chosen, d->inUse);
    // The list holds just the automatic entry until it is opened; the search for environments
    // waits for that.
    d->box.setEntries({{automaticEntry, QString(), QString(), true}});
    d->showChoice(chosen);
}

void PythonRow::Private::showChoice(const PythonEnvironment &chosen)
{
    const QString home = search.home();
    if (setting.isEmpty()) {
        // In the automatic order the line shows what runs now, or the interpreter's bare name
        // where its environment is unknown.
        const bool known = !inUse.folder.isEmpty();
        box.showLine(known ? label(inUse, home) : pythonName, known ? inUse.setting : pythonName, true);
        return;
    }
    // The hint gives the resolved path in full, where the label shortens it. The reason it cannot
    // be used takes the place of the note that it is used from the next start, so an unusable
    // environment never promises that.
    QString hint = pythonEnvironmentPath(setting, programFolder);
    if (!chosen.unusable.isEmpty())
        hint += u'\n' + chosen.unusable;
    else if (!sameEnvironment(chosen, inUse))
        hint += QStringLiteral("\n次の起動から使います");
    box.showLine(label(chosen, home), hint, false);
}

// Asked each time the list opens: environments come and go while the
// window is open.
void PythonRow::Private::listEnvironments()
{
    const QString home = search.home();
    QList<PythonEnvironment> found = listedOrder(findPythonEnvironments(search));
    if (!setting.isEmpty()) {
        const PythonEnvironment chosen = described(setting);
        // A chosen environment that the search did not find, such as one picked in the dialog from
        // elsewhere, is put first, so that the list still offers it.
        if (std::none_of(found.cbegin(), found.cend(),
                         [&chosen](const PythonEnvironment &one) { return sameEnvironment(one, chosen); }))
            found.prepend(chosen);
    }
    QList<PythonBox::Entry> entries{{automaticEntry, QString(), QString(), true}};
    for (const PythonEnvironment &environment : std::as_const(found)) {
        QString hint = environment.setting;
        if (!environment.unusable.isEmpty())
            hint += u'\n' + environment.unusable;
        entries.append({label(environment, home), environment.setting, hint, environment.usable()});
    }
    box.setEntries(entries);
}

bool PythonRow::Private::needsRestart(const QString &chosen, const PythonEnvironment &environment) const
{
    // What the automatic order would pick is not worked out here; the answer rests on how the
    // process started. Started in the automatic order, switched to a venv without restarting and
    // then switched back, it needs no restart.
    if (chosen.isEmpty())
        return startedFromChoice;
    return !sameEnvironment(environment, inUse);
}

void PythonRow::Private::refuse(const QString &message)
{
    hooks.log(message);
    prompts.showBox({title, message});
}

void PythonRow::choose(const QString &setting)
{
    // Taking the present setting again neither redraws the line nor asks about a restart.
    if (setting == d->setting)
        return;
    PythonEnvironment environment;
    if (!setting.isEmpty()) {
        environment = d->described(setting);
        // Refused before anything is stored, so the former choice and its line stay.
        if (!environment.usable()) {
            d->refuse(QStringLiteral("この Python 環境は使えません: %1 (%2)")
                          .arg(pythonEnvironmentPath(setting, d->programFolder), environment.unusable));
            return;
        }
    }
    // Stored before the line is drawn, since showChoice() reads it, and before the restart, so
    // that setting() already gives the new choice when the hook runs.
    d->setting = setting;
    d->showChoice(environment);
    // The question is asked only where a restart is needed. Answering no keeps the choice for the
    // next start.
    if (d->needsRestart(setting, environment)
        && d->prompts.askYesNo({d->title, QStringLiteral("Python 環境を切り替えるには Orvisk を再起動します。"
                                                         "今すぐ再起動しますか?")}))
        d->hooks.restart();
}

void PythonRow::chooseInDialog()
{
    const QString current =
        d->setting.isEmpty() ? d->inUse.setting : pythonEnvironmentPath(d->setting, d->programFolder);
    static const QList<Prompts::NameFilter> filters{
        {QStringLiteral("Python (python3*)"), QStringLiteral("python3*")},
        {QStringLiteral("すべてのファイル (*)"), QStringLiteral("*")},
    };
    const std::optional<QString> path =
        d->prompts.openPython({QStringLiteral("Python 環境を選択"), filters, 1, current});
    if (!path)
        return;
    // A venv's python3 stands for the venv.
    const PythonEnvironment environment = probePython(*path);
    // An unusable find is passed on as the picked path, so that choose() judges it and tells the
    // user why it is refused.
    choose(environment.usable() ? environment.setting : *path);
}

void PythonRow::create()
{
    if (creating() || d->search.ownVenv.isEmpty())
        return;
    const PythonEnvironment &inUse = d->inUse;
    // In a venv the base prefix names the installation behind it, and the new environment is built
    // on that rather than on another venv.
    const QString base = inUse.basePrefix.isEmpty() ? inUse.folder : inUse.basePrefix;
    if (inUse.minor == 0 || base.isEmpty()) {
        d->refuse(QStringLiteral("使用中の Python が分からないため、検出用の Python 環境を作成できません"));
        return;
    }
    EnvironmentCreation::Request request;
    // With the base "/usr" and minor version 11 these are "/usr/bin/python3.11" and
    // "/usr/lib/python3.11". Where the numbered executable is missing, the running one is used.
    request.python = QDir(base).filePath(QStringLiteral("bin/python3.%1").arg(inUse.minor));
    if (!QFileInfo(request.python).isFile())
        request.python = inUse.executable;
    request.standardLibrary = QDir(base).filePath(QStringLiteral("lib/python3.%1").arg(inUse.minor));
    request.folder = d->search.ownVenv;
    request.environment = d->search.environment;

    const std::optional<int> torch = d->prompts.chooseOption(
        {d->title, QStringLiteral("検出用の Python 環境を %1 に Python %2 で作成し、ultralytics をインストールします。"
                                  "PyTorch はどちらにしますか?")
                       .arg(shortPath(request.folder, d->search.home()), inUse.version)},
        {QStringLiteral("CPU のみ (小さいダウンロード)"), QStringLiteral("GPU (NVIDIA CUDA)")});
    if (!torch)
        return;
    // The number is the position in the options above: 0 is the CPU build, the other the GPU
    // build. Closing the question has already returned without starting anything.
    request.torch = *torch == 0 ? EnvironmentCreation::Torch::CpuOnly : EnvironmentCreation::Torch::Cuda;
    // A refusal comes back at once, and changed() is not called since no creation began. After a
    // successful start the finished handler reports the end.
    if (const std::optional<QString> refusal = d->creation.start(request)) {
        d->hooks.log(*refusal);
        d->prompts.showBox({d->title, *refusal, Prompts::Icon::Error});
        return;
    }
    d->hooks.changed();
}

bool PythonRow::cancelCreation()
{
    if (!creating())
        return false;
    // Only asks for the end; the row learns of it through the finished signal, with the outcome
    // marked as cancelled.
    d->creation.cancel();
    return true;
}

std::optional<QString> PythonRow::packageElsewhere(const QString &package) const
{
    return packageFinder()(package);
}

std::function<std::optional<QString>(const QString &package)> PythonRow::packageFinder() const
{
    // The search and the environment in use are copied into the function. Each call searches again
    // and names the first environment in listed order that is usable, has ultralytics and is not
    // the one in use.
    return [search = d->search, inUse = d->inUse](const QString &package) -> std::optional<QString> {
        if (package != u"ultralytics")
            return std::nullopt;
        for (const PythonEnvironment &environment : listedOrder(findPythonEnvironments(search))) {
            if (environment.usable() && !environment.ultralytics.isEmpty() && !sameEnvironment(environment, inUse))
                return QStringLiteral("%1 (Python %2)")
                    .arg(shortPath(environment.setting, search.home()), environment.version);
        }
        return std::nullopt;
    };
}

bool PythonRow::offersCreation(const QString &failure)
{
    // The search through the environments comes last, so that it runs only when the cheaper
    // conditions hold.
    return missingPackage(failure) == u"ultralytics" && !d->search.ownVenv.isEmpty() && !creating()
           && !packageElsewhere(QStringLiteral("ultralytics"));
}

QString PythonRow::versionLine(const QString &pythonName) const
{
    if (d->inUse.folder.isEmpty())
        return pythonName;
    // Looked up at each call rather than taken from the description made in setUp().
    const QString ultralytics = installedVersion(packageFolders(d->inUse, d->search), QStringLiteral("ultralytics"));
    return ultralytics.isEmpty() ? pythonName : pythonName + QStringLiteral(", ultralytics ") + ultralytics;
}
