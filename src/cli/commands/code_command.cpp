#include "cli/commands/code_command.h"

#include "cli/cli_args.h"
#include "codegen/codegen.h"
#include "text/gbk.h"

namespace tallyra::cli {

int RunCodeCommand(
    const Invocation &invocation, const Config &config, std::ostream &out, std::ostream &err)
{
    const GeneratedCode generated = invocation.kind == Invocation::Kind::MusicCode
        ? GenerateMusicCode(Utf8ToGbk(invocation.musicAddress))
        : GenerateWangwangCode(Utf8ToGbk(invocation.account), Utf8ToGbk(invocation.hoverText),
            invocation.style == 2 ? WangwangStyle::Second : WangwangStyle::First,
            config.wangwangStatusHost);
    if (!generated.Ok()) {
        err << GbkToUtf8(generated.message) << "\n";
        return kExitUsage;
    }
    out << GbkToUtf8(generated.code) << "\n";
    return kExitOk;
}

} // namespace tallyra::cli
