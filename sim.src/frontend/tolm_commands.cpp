// The script commands: the interpreter's start-up, which registers every
// tolm_ command of the bridge and links the script's variables, and the
// commands about the network as a whole: load and unload, what the load
// said, its nodes, the parameters of a component, the seed and the time.
#include "tolm_internal.h"

#include "application_layer.h"
#include "clock.h"
#include "component.h"
#include "display.h"
#include "file.h"
#include "list.h"
#include "param.h"
#include "q.h"
#include "random.h"
#include "registry.h"
#include "sim.h"
#include "tcp_layer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace layersim {

// Whether tolm_load has given the front end a network to run.
static bool network_loaded;

bool have_network()
{
    return network_loaded;
}

// Drops everything of the network that was running: the pending tick and
// events, the run flags, the animation and what the viewer kept of its
// frames, and the components themselves.
void tolm_unload()
{
    end_run();
    // The node registry and the pictures belong to the network that goes.
    forget_pictures();
    tolm_forget_nodes();
    delete_route_activity();
    forget_shown_frames();
    if (M.comps)
        free_network(M.comps);
    M.comps = nullptr;
    network_loaded = false;
}

// What the last tolm_load read from its file, for tolm_load_messages.
static World_report load_report;
static std::string load_report_file;

static int Tolm_Load(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!M.filename || !*M.filename)
        return answer(interp, "No file name");
    std::string name = M.filename;  // the script may change the variable meanwhile
    tolm_unload();
    load_report_file = name;
    M.comps = read_world(name.c_str(), &load_report);
    std::fflush(stdout);
    network_loaded = M.comps != nullptr;
    make_queue_bars();
    std::string result = (network_loaded ? "File " + name + " loaded"
                                         : "Unable to load file " + name);
    return answer(interp, result.c_str());
}

// tolm_load_messages: what the last load said about its file, as a dict:
// file, loaded (0 or 1), skipped (lines), messages (a list of {line text},
// line 0 for the file as a whole). The terminal has had the same messages.
static int Tolm_LoadMessages(ClientData, Tcl_Interp *interp, int argc, const char **)
{
    if (argc != 1)
        return answer(interp, "usage: tolm_load_messages", TCL_ERROR);
    Tcl_Obj *messages = Tcl_NewListObj(0, nullptr);
    for (const World_message &m : load_report.messages) {
        Tcl_Obj *pair[2] = {Tcl_NewIntObj(m.line),
                            Tcl_NewStringObj(m.text.data(), int(m.text.size()))};
        Tcl_ListObjAppendElement(interp, messages, Tcl_NewListObj(2, pair));
    }
    Tcl_Obj *result = Tcl_NewDictObj();
    auto put = [&](const char *key, Tcl_Obj *value) {
        Tcl_DictObjPut(interp, result, Tcl_NewStringObj(key, -1), value);
    };
    put("file", Tcl_NewStringObj(load_report_file.data(), int(load_report_file.size())));
    put("loaded", Tcl_NewIntObj(!load_report_file.empty() && !load_report.failed));
    put("skipped", Tcl_NewIntObj(load_report.lines_skipped));
    put("messages", messages);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

// tolm_nodes: the loaded network's nodes in increasing order, a dict each:
// node (the number of an application, its name's digits, which its TCP and
// its messages go by), app (the first application of that number), tcp
// (the TCP beside it, "" for none) and peer (the node its connection goes
// to: the TCP's own once the run has opened it, before that the
// application's destination; "" when that is no node number). The graph
// windows name what they show by it.
static int Tolm_Nodes(ClientData, Tcl_Interp *interp, int argc, const char **)
{
    if (argc != 1)
        return answer(interp, "usage: tolm_nodes", TCL_ERROR);
    std::map<int, const APPConnectiont *> apps;
    std::map<const Component *, const TCPConnectiont *> tcp_of_app;
    if (M.comps && network_loaded)
        for (Component *c : chain<Component>(M.comps->l_head)) {
            if (c->co_class == APP_CLASS)
                apps.try_emplace(get_number_from_string(c->co_name),
                                 static_cast<const APPConnectiont *>(c));
            else if (c->co_class == TCP_CLASS) {
                const auto *tcp = static_cast<const TCPConnectiont *>(c);
                if (const Component *app = tcp_app(tcp))
                    tcp_of_app.try_emplace(app, tcp);
            }
        }
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    for (const auto &[n, app] : apps) {
        auto found = tcp_of_app.find(app);
        const TCPConnectiont *tcp = found == tcp_of_app.end() ? nullptr : found->second;
        Tcl_Obj *peer = Tcl_NewObj();
        const double dest = app->cn_destination->u.d;
        if (tcp && tcp->tcp_opened)
            Tcl_SetIntObj(peer, tcp->tcp_peer_addr);
        else if (dest >= 0 && dest < 2147483648.0)
            Tcl_SetIntObj(peer, int(dest));
        Tcl_Obj *node = Tcl_NewDictObj();
        auto put = [&](const char *key, Tcl_Obj *value) {
            Tcl_DictObjPut(interp, node, Tcl_NewStringObj(key, -1), value);
        };
        put("node", Tcl_NewIntObj(n));
        put("app", Tcl_NewStringObj(app->co_name, -1));
        put("tcp", Tcl_NewStringObj(tcp ? tcp->co_name : "", -1));
        put("peer", peer);
        Tcl_ListObjAppendElement(interp, result, node);
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

static int Tolm_Save(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!M.filename || !*M.filename)
        return answer(interp, "No file name", TCL_ERROR);
    if (!network_loaded)
        return no_network(interp);
    return answer(interp, "Function not supported yet");
}

static int Tolm_Time(ClientData, Tcl_Interp *interp, int, const char **)
{
    return answer(interp, UsecsText(shown_time()).text);
}

static int Tolm_Srandom(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc >= 2) {
        if (std::strcmp(argv[1], "rand") == 0)
            M.seed = int(std::time(nullptr));
        else
            std::sscanf(argv[1], "%d", &M.seed);
    }
    Tolm_srandom(static_cast<std::uint32_t>(M.seed));
    char text[16];
    std::snprintf(text, sizeof text, "%d", M.seed);
    return answer(interp, text);
}

// A parameter's value for the panel to format: whole numbers and doubles in
// full (the short text rounds to six digits), anything else as its short
// text shows it.
static Tcl_Obj *raw_value(Component *c, Param *p)
{
    if (p->p_make_short_text == make_short_int_text)
        return Tcl_NewIntObj(p->u.i);
    if (p->p_make_short_text == make_short_double_text) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", p->u.d);
        return Tcl_NewStringObj(text, -1);
    }
    if (p->p_make_short_text == make_short_name_text)
        return Tcl_NewStringObj(c->co_name, -1);
    return Tcl_NewStringObj(p->p_make_short_text ? p->p_make_short_text(c, p) : "", -1);
}

// tolm_params ?-detail? <component>: the parameters of the named component,
// for the script's panel, in the component's order. A list of name and
// short text pairs; with -detail, a list of {name value kind}, value as
// raw_value gives it, kind "setting" for what the world file's "param"
// lines fill and "measured" for the rest.
static int Tolm_Params(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    bool detail = argc == 3 && std::strcmp(argv[1], "-detail") == 0;
    if (argc != 2 && !detail)
        return answer(interp, "usage: tolm_params ?-detail? <component>", TCL_ERROR);
    const char *name = argv[argc - 1];
    Component *found = nullptr;
    if (M.comps)
        for (Component *c : chain<Component>(M.comps->l_head))
            if (std::strcmp(c->co_name, name) == 0) {
                found = c;
                break;
            }
    if (!found) {
        std::string message = std::string("no component named ") + name;
        return answer(interp, message.c_str(), TCL_ERROR);
    }
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    for (Param *p : chain<Param>(found->co_params->q_head)) {
        if (detail) {
            Tcl_Obj *row[3] = {
                Tcl_NewStringObj(p->p_name, -1), raw_value(found, p),
                Tcl_NewStringObj(p->p_flags & PARAM_SETTABLE ? "setting" : "measured", -1)};
            Tcl_ListObjAppendElement(interp, result, Tcl_NewListObj(3, row));
            continue;
        }
        Tcl_ListObjAppendElement(interp, result, Tcl_NewStringObj(p->p_name, -1));
        const char *value = p->p_make_short_text ? p->p_make_short_text(found, p) : "";
        Tcl_ListObjAppendElement(interp, result, Tcl_NewStringObj(value, -1));
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// Start-up of the interpreter.

int Tolm_Init(Tcl_Interp *interp)
{
    M.interp = interp;
    reset_run_control();
    set_view_scale(1.0);
    network_loaded = false;
    struct {
        const char *name;
        Tcl_CmdProc *proc;
    } const commands[] = {
        {"tolm_init2", Tolm_Init2},       {"tolm_run", Tolm_RunCmd},
        {"tolm_step", Tolm_StepCmd},      {"tolm_pause", Tolm_PauseCmd},
        {"tolm_resume", Tolm_ResumeCmd},  {"tolm_stopTime", Tolm_StopTimeCmd},
        {"tolm_delay", Tolm_Delay},       {"tolm_load", Tolm_Load},
        {"tolm_save", Tolm_Save},         {"tolm_time", Tolm_Time},
        {"tolm_srandom", Tolm_Srandom},   {"tolm_send", Tolm_Send},
        {"tolm_sendBulk", Tolm_SendBulk}, {"tolm_getImg", Tolm_GetImg},
        {"tolm_clrImg", Tolm_ClrImg},     {"tolm_params", Tolm_Params},
        {"tolm_rate", Tolm_Rate},         {"tolm_load_messages", Tolm_LoadMessages},
        {"tolm_speed", Tolm_Speed},       {"tolm_nodes", Tolm_Nodes},
        {"tolm_zoom", Tolm_Zoom},
    };
    for (const auto &c : commands)
        Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);

    Tcl_SetVar(interp, "tolm_library", M.libDir ? M.libDir : "", TCL_GLOBAL_ONLY);
    Tcl_LinkVar(interp, "Mbg_name", reinterpret_cast<char *>(&M.bg_name), TCL_LINK_STRING);
    Tcl_LinkVar(interp, "Mfilename", reinterpret_cast<char *>(&M.filename), TCL_LINK_STRING);
    Tcl_LinkVar(interp, "Mrunning", reinterpret_cast<char *>(&M.running), TCL_LINK_INT);
    Tcl_LinkVar(interp, "MdebugLevel", reinterpret_cast<char *>(&M.debugLevel), TCL_LINK_INT);
    start_pictures();
    install_display(&tk_display());
    return answer(interp, "ok");
}

} // namespace layersim
