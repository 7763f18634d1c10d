// ulxjm: protects, lists, reads and restores protected folders from a
// terminal or a script. Options are parsed by CLI11; passwords never come
// from the command line.
#include <CLI/CLI.hpp>

#include "app/globals.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "platform/env.h"
#include "platform/text.h"

namespace {

// Every string CLI11 fills is UTF-8; it is turned into the wide text the commands and the console
// take.
std::wstring W(const std::string& s) {
    return plat::FromUtf8(s);
}

// CLI11's own words in the command's language. Subcommands share the
// formatter and inherit the help flag and option group set here.
void SpeakChinese(CLI::App& app) {
    // Each label swaps an English word CLI11 prints in usage and help text for its Chinese one,
    // e.g. "Usage" for "用法".
    auto fmt = app.get_formatter();
    for (const auto& [en, zh] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Usage", "用法"},
                                                                    {"OPTIONS", "选项"},
                                                                    {"SUBCOMMAND", "命令"},
                                                                    {"SUBCOMMANDS", "命令"},
                                                                    {"Positionals", "参数"},
                                                                    {"REQUIRED", "必填"},
                                                                    {"TEXT", "文本"},
                                                                    {"Needs", "需要"},
                                                                    {"Excludes", "不能同时用"},
                                                                    {"Env", "环境变量"}})
        fmt->label(en, zh);
    app.option_defaults()->group("选项");
    app.set_help_flag("-h,--help", "显示帮助");
}

// A parse error of CLI11 in the command's words.
std::wstring ParseErrorText(const CLI::ParseError& e) {
    // Picks a message by CLI11's error class name and by English fragments of its text; when no
    // fragment matches, CLI11's own text is quoted whole inside a Chinese sentence.
    const std::string what = e.what();
    // Returns what follows `mark`, or the whole message when `mark` is absent.
    auto after = [&](const std::string& mark) {
        const size_t at = what.find(mark);
        return at == std::string::npos ? what : what.substr(at + mark.size());
    };
    const std::string name = e.get_name();
    if (name == "RequiredError") {
        // The error from require_subcommand starts with "A subcommand", meaning no command was
        // given at all.
        if (what.rfind("A subcommand", 0) == 0) return L"缺少命令。";
        const size_t at = what.find(" is required");
        // E.g. "DIR is required" becomes "缺少 DIR。".
        if (at != std::string::npos) return L"缺少 " + W(what.substr(0, at)) + L"。";
        return L"缺少必填的参数：" + W(what) + L"。";
    }
    if (name == "ExtrasError" || what.find(" not expected: ") != std::string::npos)
        return L"多余的参数：" + W(after("not expected: ")) + L"。";
    if (name == "ArgumentMismatch") return L"参数个数不对：" + W(what) + L"。";
    const size_t notIn = what.find(" not in {");
    const size_t colon = what.find(": ");
    // Requiring ": " before " not in {" makes sure the text before the colon is the option's name.
    if (notIn != std::string::npos && colon != std::string::npos && colon < notIn) {
        // "--strength: foo not in {normal,higher,highest}"
        std::string choices = what.substr(notIn + 9);
        // With the example above, 9 skips " not in {", and the result reads "--strength 只能是
        // normal、higher、highest，不能是“foo”。".
        if (!choices.empty() && choices.back() == '}') choices.pop_back();
        std::wstring list = W(choices);
        for (auto& ch : list)
            if (ch == L',') ch = L'、';
        return W(what.substr(0, colon)) + L" 只能是 " + list + L"，不能是“" +
               W(what.substr(colon + 2, notIn - colon - 2)) + L"”。";
    }
    if (name == "ValidationError" || name == "ConversionError")
        return L"参数的值不正确：" + W(what) + L"。";
    if (name == "OptionNotFound") return L"没有这个选项：" + W(what) + L"。";
    return L"命令行不正确：" + W(what) + L"。";
}

// The list form, used for ITEM and FILE values.
std::vector<std::wstring> W(const std::vector<std::string>& v) {
    std::vector<std::wstring> out;
    for (const auto& s : v) out.push_back(W(s));
    return out;
}

}  // namespace

// Dump protection, globals and the Ctrl+C handler are set up before any parsing; parsed values are
// then copied into one Options and handed to exactly one Run function, whose result is the exit
// code.
int main(int argc, char** argv) {
    // Passwords pass through this process's memory: no crash may write it out.
    plat::KeepSecretsOutOfDumps();
    cli::InitGlobals();
    cli::InstallInterruptHandler();

    CLI::App app{"ulxjm: 岚栩只读加密的命令行程序（加密、查看、取出、解密文件夹）", "ulxjm"};
    SpeakChinese(app);
    // Exactly one subcommand is accepted; giving none raises the RequiredError turned into
    // "缺少命令。".
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "所有命令的帮助");
    app.set_version_flag("--version,-V", "ulxjm " + std::to_string(app::kVersion), "显示版本号");

    // Each subcommand binds its options to these shared variables, e.g. every DIR writes `folder`;
    // only one subcommand parses per run, so they never collide. The defaults here match those in
    // Options.
    std::string folder, sub, to, into, strength = "normal", mail, exe, sort = "name", point;
    std::vector<std::string> items;
    bool passwordStdin = false, yes = false, json = false, desc = false, second = false,
         foreground = false, rename = false;

    // Adds the same flag to each subcommand that asks for a password, all bound to one bool.
    auto addPassword = [&](CLI::App* c) {
        c->add_flag("--password-stdin", passwordStdin, "从标准输入读一行作为密码（不提示）");
    };

    CLI::App* enc = app.add_subcommand("encrypt", "加密文件夹");
    enc->add_option("DIR", folder, "要加密的文件夹")->required();
    enc->add_option("--strength", strength,
                    "强度（默认 normal）：normal 普通，只把内容移入隐藏的存储区，不加密内容；"
                    "higher 较高、highest 最高，同时加密文件内容；secure 安全，用密码派生的密钥"
                    "加密文件内容和名称，U盘丢了也读不出内容（电视、车载播放器不能直接播放），"
                    "加密时给出恢复密钥")
        ->type_name("强度")
        ->check(CLI::IsMember({"normal", "higher", "highest", "secure"}));
    CLI::Option* mailOpt = enc->add_option("--mail", mail, "记录在加密文件夹中的邮箱地址");
    enc->add_flag("--second-password", second, "再设置一个只能打开文件的二级密码（仅普通强度）");
    enc->add_option("--exe", exe, "放入文件夹的 Windows 版 ulxjm.exe");
    enc->add_flag("--yes,-y", yes, "需要确认时回答“是”");
    addPassword(enc);

    CLI::App* st = app.add_subcommand("status", "显示文件夹的加密状态");
    st->add_option("DIR", folder, "文件夹")->required();

    CLI::App* ls = app.add_subcommand("list", "列出加密文件夹中的内容");
    ls->add_option("DIR", folder, "加密的文件夹")->required();
    ls->add_option("SUBPATH", sub, "存储中的子文件夹");
    ls->add_flag("--json", json, "以 JSON 输出");
    ls->add_option("--sort", sort, "排序列：name、type、size、date、flag、state");
    ls->add_flag("--desc", desc, "降序");

    CLI::App* ex = app.add_subcommand("extract", "把文件解密复制到目标文件夹（存储中保留）");
    CLI::App* tk = app.add_subcommand("take", "把文件解密并移出存储到目标文件夹");
    // extract and take take the same arguments and differ only in the `take` argument at dispatch.
    for (CLI::App* c : {ex, tk}) {
        c->add_option("DIR", folder, "加密的文件夹")->required();
        c->add_option("ITEM", items, "存储中的文件或文件夹（list 显示的名字）")->required();
        c->add_option("--to", to, "目标文件夹")->required();
        c->add_flag("--rename", rename,
                    "目标文件夹中已有同名的文件时，改名（如“名字[1].txt”）放在旁边；"
                    "不加时不取出任何东西");
        addPassword(c);
    }

    CLI::App* add = app.add_subcommand("add", "把文件移入加密文件夹（按存储的强度加密）");
    add->add_option("DIR", folder, "加密的文件夹")->required();
    add->add_option("FILE", items, "要移入的文件或文件夹")->required();
    add->add_option("--into", into, "存储中的子文件夹");
    addPassword(add);

    CLI::App* dec = app.add_subcommand("decrypt", "完全解密文件夹");
    dec->add_option("DIR", folder, "加密的文件夹")->required();
    addPassword(dec);

    CLI::App* ver = app.add_subcommand("verify", "检查密码和每个强度加密的文件（不写入任何东西）");
    ver->add_option("DIR", folder, "加密的文件夹")->required();
    addPassword(ver);

    CLI::App* mnt = app.add_subcommand(
        "mount", "把加密文件夹只读挂载到一个空文件夹（读取时解密，不写入任何东西）");
    mnt->add_option("DIR", folder, "加密的文件夹")->required();
    mnt->add_option("MOUNTPOINT", point, "挂载点（一个空文件夹）")->required();
    mnt->add_flag("--foreground,-f", foreground, "留在前台，直到卸载或按 Ctrl+C");
    addPassword(mnt);

    CLI::App* umnt = app.add_subcommand("umount", "卸载 ulxjm mount 挂载的文件夹");
    umnt->add_option("MOUNTPOINT", point, "挂载点")->required();
    // An empty filter lists every subcommand, parsed or not, so all of them are placed in the "命令"
    // group.
    for (CLI::App* c : app.get_subcommands({})) {
        c->group("命令");
        // Made again so that they join the group of the other options.
        c->set_help_flag("-h,--help", "显示帮助");
        c->set_help_all_flag("--help-all", "所有命令的帮助");
    }

    try {
        std::vector<std::string> args = cli::Arguments(argc, argv);
        // CLI11's vector overload of parse takes its arguments from the back of the vector, so it
        // expects them in reverse order.
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        // CLI11's help() on the main app gives the help of the selected subcommand, so "ulxjm list
        // --help" shows the list command's help.
        cli::Con().Out(W(app.help()));
        return cli::kExitOk;
    } catch (const CLI::CallForAllHelp& e) {
        cli::Con().Out(W(app.help("", CLI::AppFormatMode::All)));
        return cli::kExitOk;
    } catch (const CLI::CallForVersion& e) {
        cli::Con().Out(W(e.what()) + L"\n");
        return cli::kExitOk;
    } catch (const CLI::ParseError& e) {
        std::string help;
        // Without a filter this lists only the subcommands that were parsed, so the hint names the
        // command that failed; with none it reads "ulxjm --help".
        for (CLI::App* c : app.get_subcommands()) help = c->get_name();
        cli::Con().Err(L"ulxjm: " + ParseErrorText(e) + L"\n请用 ulxjm " + W(help) +
                       (help.empty() ? L"" : L" ") + L"--help 查看用法。\n");
        return cli::kExitRefused;
    }

    // The UTF-8 values become wide text only after a parse that succeeded.
    cli::Options o;
    o.folder = W(folder);
    o.subPath = W(sub);
    o.items = W(items);
    o.to = W(to);
    o.into = W(into);
    o.strength = W(strength);
    o.mail = W(mail);
    // Counting the option lets an explicit empty --mail "" differ from no --mail at all.
    o.mailGiven = mailOpt->count() > 0;
    o.secondPassword = second;
    o.exe = W(exe);
    o.passwordStdin = passwordStdin;
    o.yes = yes;
    o.json = json;
    o.sort = W(sort);
    o.descending = desc;
    o.mountPoint = W(point);
    o.foreground = foreground;
    o.rename = rename;

    // Every command returns its exit code straight through main.
    if (enc->parsed()) return cli::RunEncrypt(o);
    if (st->parsed()) return cli::RunStatus(o);
    if (ls->parsed()) return cli::RunList(o);
    if (ex->parsed()) return cli::RunExtract(o, false);
    if (tk->parsed()) return cli::RunExtract(o, true);
    if (add->parsed()) return cli::RunAdd(o);
    if (dec->parsed()) return cli::RunDecrypt(o);
    if (ver->parsed()) return cli::RunVerify(o);
    if (mnt->parsed()) return cli::RunMount(o);
    if (umnt->parsed()) return cli::RunUmount(o);
    // Reached only when no subcommand reports being parsed.
    return cli::kExitRefused;
}
