/*
 * Builds a shop-page snippet from the parsed code options. The UTF-8 inputs are converted to GBK
 * for the generators, and the code they return is converted back to UTF-8 before it is printed.
 * When a generator refuses, its message is printed instead: Say picks a fixed English text or the
 * generator's own GBK message.
 */
#include "cli/commands/code_command.h"

#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "codegen/codegen.h"
#include "text/gbk.h"

namespace tallyra::cli {

int RunCodeCommand(
    const CodeOptions &options, const Config &config, std::ostream &out, std::ostream &err)
{
    // Only style 2 selects the second Wangwang style; any other value gives the first. The status
    // host comes from the configuration.
    const GeneratedCode generated = options.kind == CodeOptions::Kind::Music
        ? GenerateMusicCode(Utf8ToGbk(options.musicAddress))
        : GenerateWangwangCode(Utf8ToGbk(options.account), Utf8ToGbk(options.hoverText),
            options.style == 2 ? WangwangStyle::Second : WangwangStyle::First,
            config.wangwangStatusHost);
    if (!generated.Ok()) {
        // The generators' messages are the window's; the same rules pick the English one.
        const std::string_view english = options.kind == CodeOptions::Kind::Music
            ? "The music address is empty"
            : options.account.empty() ? "The Wangwang account is empty"
                                      : "The hover text is empty";
        err << Say(english, GbkToUtf8(generated.message)) << "\n";
        // An empty input is reported with the usage status, as kStatuses in code_options.cpp
        // lists.
        return kExitUsage;
    }
    out << GbkToUtf8(generated.code) << "\n";
    return kExitOk;
}

} // namespace tallyra::cli
