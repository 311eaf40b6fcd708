/*
 * Describes the code command for help and the manual page: its single option, usage lines and exit
 * statuses. It also turns the words after "code" into CodeOptions. The scanner checks the options
 * first, and then the first positional word picks music or wangwang, whose operand count is
 * checked exactly.
 */
#include "cli/commands/code_options.h"

#include "cli/exit_status.h"

namespace tallyra::cli {

namespace {

// The values listed for --style's choice; the parser maps "2" to style 2 and everything else to 1.
constexpr std::string_view kStyles[] = {"1", "2"};

constexpr OptionRule kOptions[] = {
    {.name = "--style",
        .kind = ValueKind::Choice,
        .value = {"1|2", "1|2"},
        .choices = kStyles,
        .help = {"code wangwang: the picture style of the button, 1 (the default) or 2",
            "code wangwang：按钮的图片样式，1（默认）或 2"}},
};

// The usage status doubles as the status for an empty address, account or hover text, which
// RunCodeCommand returns.
constexpr StatusUse kStatuses[] = {
    {kExitOk},
    {kExitUsage, {"also an empty input", "输入为空也是"}},
};

constexpr CommandInfo kCode {
    .name = "code",
    .usage = {"tallyra-cli code music ADDRESS\n"
              "tallyra-cli code wangwang ACCOUNT HOVER_TEXT [--style 1|2]",
        "tallyra-cli code music 地址\n"
        "tallyra-cli code wangwang 账号 悬停文字 [--style 1|2]"},
    .description = {"Prints a snippet for the shop's decoration pages on standard output:\n"
                    "  music     the background-music element that plays ADDRESS\n"
                    "  wangwang  the Wangwang online-status button of ACCOUNT, with HOVER_TEXT as "
                    "the picture's hover text",
        "在标准输出上打印店铺装修页面用的代码：\n"
        "  music     播放该地址音乐的背景音乐元素\n"
        "  wangwang  该账号的旺旺在线状态按钮，以悬停文字作为图片的提示文字"},
    .options = kOptions,
    .statuses = kStatuses,
};

} // namespace

const CommandInfo &CodeCommandInfo()
{
    return kCode;
}

Parsed<CodeOptions> ParseCodeArguments(const std::vector<std::string> &args)
{
    using Result = Parsed<CodeOptions>;
    const Parsed<ScannedArgs> scan = ScanArguments(args, kOptions);
    // A scan refusal, a help request included, is passed on unchanged in the code command's result
    // type.
    if (!scan)
        return Result::Like(scan);
    const std::vector<std::string> &p = scan->positionals;
    CodeOptions o;
    if (!p.empty() && p[0] == "music") {
        // "music" takes exactly one address: {"music", "x"} has size 2. A missing address or an
        // extra word is refused.
        if (p.size() != 2)
            return Result::Refused(
                Said("code music takes one music address", "code music 需要一个音乐地址"));
        // --style only shapes the Wangwang button, so giving it with music is a usage error rather
        // than being ignored.
        if (scan->Has("--style"))
            return Result::Refused(
                Said("--style goes with code wangwang", "--style 只用于 code wangwang"));
        o.kind = CodeOptions::Kind::Music;
        o.musicAddress = p[1];
        return o;
    }
    if (!p.empty() && p[0] == "wangwang") {
        // Exactly the word, an account and a hover text. An account with a space must be quoted
        // into one argument.
        if (p.size() != 3)
            return Result::Refused(Said("code wangwang takes an account and a hover text",
                "code wangwang 需要账号和悬停文字"));
        o.kind = CodeOptions::Kind::Wangwang;
        o.account = p[1];
        o.hoverText = p[2];
        // An absent --style reads as "1"; only "2" gives style 2.
        o.style = scan->Value("--style").value_or("1") == "2" ? 2 : 1;
        return o;
    }
    // Reached with no positionals or with any other first word.
    return Result::Refused(Said("code takes music or wangwang", "code 需要 music 或 wangwang"));
}

} // namespace tallyra::cli
