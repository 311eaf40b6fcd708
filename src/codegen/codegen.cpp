/*
 * Builds two HTML snippets, background music and an online-status button, by replacing
 * placeholders in fixed templates. Inputs and placeholders are GBK text. An empty required input
 * returns a message instead of code, so callers check Ok().
 */
#include "codegen/codegen.h"

#include "text/gbk.h"

namespace tallyra {

namespace {

// Texts written in UTF-8 and held as GBK.
const Text kMusicPlaceholder = Utf8ToGbk("{音乐}");
// Plain ASCII, so it needs no conversion; the template spells it out literally in both places.
const Text kAccountPlaceholder = "{ww}";
const Text kHoverPlaceholder = Utf8ToGbk("{提示}");
const Text kStylePlaceholder = Utf8ToGbk("{风格}");

// Empty code with the message set, so Ok() is false.
GeneratedCode Message(Text message)
{
    return {{}, std::move(message)};
}

} // namespace

Text BackgroundMusicTemplate()
{
    return "<bgsound balance=\"0\" src=\"" + kMusicPlaceholder
        + "\" volume=\"0\" loop=\"infinite\"></bgsound>";
}

Text WangwangStatusTemplate(const Text &statusHost)
{
    return "<a target=\"_blank\" href=\"http://" + statusHost
        + "/msg.aw?v=2&uid={ww}&site=cntaobao&s=1&charset=utf-8\" ><img border=\"0\" "
          "src=\"http://"
        + statusHost + "/online.aw?v=2&uid={ww}&site=cntaobao&s=" + kStylePlaceholder
        + "&charset=utf-8\" alt=\"" + kHoverPlaceholder + "\" /></a>";
}

// Only an empty address is refused; any other text is placed into the src attribute as it is.
GeneratedCode GenerateMusicCode(const Text &musicAddress)
{
    if (musicAddress.empty())
        return Message(Utf8ToGbk("音乐地址不能为空"));
    return {TextReplace(BackgroundMusicTemplate(), kMusicPlaceholder, musicAddress), {}};
}

GeneratedCode GenerateWangwangCode(
    const Text &account, const Text &hoverText, WangwangStyle style, const Text &statusHost)
{
    if (account.empty())
        return Message(Utf8ToGbk("旺旺地址不能为空"));
    if (hoverText.empty())
        return Message(Utf8ToGbk("旺旺提示不能为空"));

    // Each step works on the whole text so far, so placeholders typed into a value are
    // filled by the later steps.
    Text code = TextReplace(WangwangStatusTemplate(statusHost), kAccountPlaceholder, account);
    code = TextReplace(code, kHoverPlaceholder, hoverText);
    if (style == WangwangStyle::First)
        code = TextReplace(code, kStylePlaceholder, "1");
    if (style == WangwangStyle::Second)
        code = TextReplace(code, kStylePlaceholder, "2");
    return {std::move(code), {}};
}

} // namespace tallyra
