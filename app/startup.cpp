/*
 * Turns a Failure thrown by the start-up callback into two error boxes, the specific cause first,
 * and a false result for the caller to act on.
 */
#include "app/startup.h"

#include "common/failure.h"
#include "common/prompts.h"

bool startScriptHost(const std::function<void()> &start, Prompts &prompts)
{
    // Only Failure is handled here; an exception of another type passes on to the caller with no
    // box shown.
    try {
        start();
        return true;
    } catch (const Failure &failure) {
        const QString caption = QStringLiteral("Error");
        prompts.showBox({caption, failure.message(), Prompts::Icon::Error});
        prompts.showBox(
            {caption, QStringLiteral("Python could not be properly initialized. We must quit."), Prompts::Icon::Error});
        return false;
    }
}
