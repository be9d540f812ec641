// Front-end bridge: the tolm_ script commands, the timer-driven run, the
// colour slots, the protocol events forwarded to the script, and the viewer
// that the graphical front end installs in the display seam.
//
//   tolm_run -> sim_reset, sim_start, arm_tick -> nothing2do -> ev_fire_all_first,
//   update_time, arm_tick ... until the queue is empty, the stop time is
//   reached, or the run is paused or single-stepped.
#include "tolm.h"

#include "clock.h"
#include "display.h"
#include "event.h"
#include "file.h"
#include "link.h"
#include "list.h"
#include "log.h"
#include "pdu.h"
#include "param.h"
#include "q.h"
#include "random.h"
#include "registry.h"
#include "router.h"
#include "tcp_layer.h"
#include "application_layer.h"
#include "transfer.h"
#include "run.h"
#include "sim.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <tcl.h>
#include <tk.h>
#include <X11/Xutil.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layersim {

// The delay a new front end starts with: slow enough to watch the packets.
constexpr int default_delay_ms = 20;
constexpr int max_delay_ms = 0x40000000;

// At most one tick is pending: arming while one is pending does nothing, so
// pause/resume, step and send never start a second chain of ticks.
static Tcl_TimerToken pending_tick;
// Whether tolm_load has given the front end a network to run.
static bool network_loaded;
// Whether applications take their own opportunities at their bit rate, as
// in a headless run, instead of sending only what the user hands them.
static bool traffic_at_rate;

// How much a tick runs. Normal: one instant, the blocks drawn as they move.
// Fast: instants for a slice of real time, then the blocks where they are,
// then the delay. Express: longer slices with only a moment between them
// for the window to redraw and answer. The graphs take every event at each
// speed, and the network fires the same events in the same order.
enum class Speed { normal, fast, express };
constexpr const char *speed_names[] = {"normal", "fast", "express"};
static Speed speed;
constexpr auto fast_slice = std::chrono::milliseconds(10);
constexpr auto express_slice = std::chrono::milliseconds(200);
constexpr int express_pause_ms = 1;

// Evaluates the words as one command; its result stays in the interpreter.
static int eval_words(std::initializer_list<Script_word> words)
{
    constexpr std::size_t max_words = 16;
    Tcl_Obj *objv[max_words] = {};
    int n = 0;
    for (const Script_word &w : words) {
        if (std::size_t(n) == max_words)
            break;
        objv[n] = w.kind == Script_word::TEXT ? Tcl_NewStringObj(w.text, -1)
                                              : Tcl_NewLongObj(w.value);
        Tcl_IncrRefCount(objv[n++]);
    }
    int code = Tcl_EvalObjv(M.interp, n, objv, TCL_EVAL_GLOBAL);
    for (int i = 0; i < n; i++)
        Tcl_DecrRefCount(objv[i]);
    return code;
}

int call_script(std::initializer_list<Script_word> words)
{
    if (!M.interp)
        return 0;
    eval_words(words);
    Tcl_ResetResult(M.interp);
    return 0;
}

long script_number(std::initializer_list<Script_word> words)
{
    if (!M.interp)
        return 0;
    long value = 0;
    if (eval_words(words) == TCL_OK)
        Tcl_GetLongFromObj(nullptr, Tcl_GetObjResult(M.interp), &value);
    Tcl_ResetResult(M.interp);
    return value;
}

// One-decimal numbers, as the graphs expect them.
struct Decimal {
    char text[32];
    explicit Decimal(double v) { std::snprintf(text, sizeof text, "%.1f", v); }
};

int tolm_st_event(int node1, int node2, tick_t t1, tick_t t2, const char *label, int error)
{
    int direction = 0;
    if (node1 > node2) {
        std::swap(node1, node2);
        direction = 1;
    }
    return call_script({"st_event", node1, node2, direction, Decimal(t1 / 1000.0).text,
                        Decimal(t2 / 1000.0).text, label, error});
}

int tolm_st_drop(int node1, int node2, tick_t t1, tick_t t2, const char *label)
{
    int direction = 0;
    if (node1 > node2) {
        std::swap(node1, node2);
        direction = 1;
    }
    return call_script({"st_drop", node1, node2, direction, Decimal(t1 / 1000.0).text,
                        Decimal(t2 / 1000.0).text, label});
}

int tolm_ss_event(int node, const char *type, tick_t time, unsigned conges_win)
{
    return call_script({"ss_event", node, type, Decimal(time / 100000.0).text,
                        Decimal(conges_win / 1000.0).text});
}

int tolm_sn_event(int node, const char *type, tick_t time, int seq)
{
    return call_script({"sn_event", node, type, Decimal(time / 100000.0).text, seq});
}

void st_frame_label(const PDU_TYPE *frame, bool resent, char *label, std::size_t size)
{
    const TCP_HEADER_TYPE &h = frame->u.d_pdu.t_pdu.tcp_hdr;
    if (h.pk_len > 0)
        std::snprintf(label, size, "%s %d", resent ? "resent" : "data", h.pk_seq);
    else
        std::snprintf(label, size, "ack %d", h.pk_ack);
}

bool Resend_watch::resent(const PDU_TYPE *frame)
{
    const TCP_HEADER_TYPE &h = frame->u.d_pdu.t_pdu.tcp_hdr;
    if (h.pk_len <= 0)
        return false;
    const std::uint64_t key = std::uint64_t(std::uint32_t(h.snode)) << 32 | std::uint32_t(h.dnode);
    const int end = seq_add(h.pk_seq, h.pk_len);
    auto [it, fresh] = end_.try_emplace(key, end);
    const bool again = !fresh && seq_lt(h.pk_seq, it->second);
    if (seq_gt(end, it->second))
        it->second = end;
    return again || frame->color == TCP_COLOR;
}

static int answer(Tcl_Interp *interp, const char *text, int code = TCL_OK)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return code;
}

// ---------------------------------------------------------------------------
// Messages and pictures: see transfer.h for the messages' layout.

// The application component of node n, or null when n is not a node of
// the loaded network.
static APPConnectiont *app_of_node(int n)
{
    if (n < 0 || n >= max_app_nodes)
        return nullptr;
    int k = App[n].AppIndex;
    if (k < 0 || k >= max_app_nodes || k >= tolm_registrations)
        return nullptr;
    APPConnectiont *app = App[k].AppLayer;
    return app && get_number_from_string(app->co_name) == n ? app : nullptr;
}

// A node whose application would drop what it is handed (past its stop
// time, its volume sent) is refused rather than answered "OK".
static bool read_node(Tcl_Interp *interp, const char *text, int *n)
{
    if (std::sscanf(text, "%d", n) == 1 && app_of_node(*n)) {
        if (cn_open(app_of_node(*n)))
            return true;
        std::string message = "node " + std::to_string(*n) +
                              "'s application is not sending now (see its Start time, Stop "
                              "time and Number of MBits to be sent)";
        answer(interp, message.c_str(), TCL_ERROR);
        return false;
    }
    std::string message = std::string("no application node ") + text + " in the loaded network";
    answer(interp, message.c_str(), TCL_ERROR);
    return false;
}

// The window at a path, or null with Tk's message as the result.
static Tk_Window window_named(Tcl_Interp *interp, const char *path)
{
    Tk_Window main_window = Tk_MainWindow(interp);
    return main_window ? Tk_NameToWindow(interp, path, main_window) : nullptr;
}

static void start_run();
static void arm_tick();
static bool network_may_go();

// The message goes to the application as if it had made it: EV_SEND to
// itself, at the clock plus interval.
static void hand_to_application(APPConnectiont *app, char *message, tick_t interval)
{
    if (interval > clock_end - event_standard_time) {  // after the clock's end: never
        std::free(message);
        return;
    }
    ev_enqueue(EV_SEND, app, app, event_standard_time + interval, app->co_action, nullptr,
               message);
}

// Hands a piece of node n's picture to its application, interval ticks
// from now; the first piece of a transfer goes at once.
static void send_piece(int n, char *piece, tick_t interval)
{
    APPConnectiont *app = app_of_node(n);
    if (!app) {
        std::free(piece);
        return;
    }
    hand_to_application(app, piece, interval);
    if (interval == 0 && !M.paused)
        arm_tick();
}

int Tolm_SendBulk1(char *data, tick_t interval)
{
    int n;
    char *piece = next_piece(data, &n);
    if (!piece)
        return 0;  // complete, or a piece of a transfer that was restarted
    send_piece(n, piece, interval);
    return 1;
}

// The received pictures: node n's copy of everything painted into its
// canvas, kept to repaint the canvas after it was covered.
struct Painter {
    Tk_Window canvas;  // the canvas the copy's handlers are on; null: none
    GC gc;             // the painter's own context: its foreground changes per pixel
    bool restore_pending;
};
static Painter painters[max_app_nodes];

static Tk_Window node_canvas(int n)
{
    if (!M.interp)
        return nullptr;
    std::string path = ".node" + std::to_string(n) + ".c";
    Tk_Window w = window_named(M.interp, path.c_str());
    Tcl_ResetResult(M.interp);
    return w;
}

static void forget_copy(int n)
{
    if (App[n].width >= 0 && App[n].pm && M.display)
        XFreePixmap(M.display, App[n].pm);
    App[n].pm = 0;
    App[n].width = App[n].height = -1;
}

static void restore_copy(ClientData data)
{
    int n = int(reinterpret_cast<std::intptr_t>(data));
    Painter &p = painters[n];
    p.restore_pending = false;
    if (!p.canvas || App[n].width < 0 || !Tk_IsMapped(p.canvas))
        return;
    XCopyArea(Tk_Display(p.canvas), App[n].pm, Tk_WindowId(p.canvas), p.gc, 0, 0,
              unsigned(App[n].width), unsigned(App[n].height), 0, 0);
}

// After an expose the canvas repaints its background when idle; the copy
// goes back on top of it after that.
static void refresh_copied_img(ClientData data, XEvent *event)
{
    int n = int(reinterpret_cast<std::intptr_t>(data));
    Painter &p = painters[n];
    if (event->type == DestroyNotify) {
        if (p.restore_pending)
            Tcl_CancelIdleCall(restore_copy, data);
        p = Painter{nullptr, p.gc, false};
        forget_copy(n);
        return;
    }
    if (event->type == Expose && event->xexpose.count == 0 && !p.restore_pending) {
        p.restore_pending = true;
        Tcl_DoWhenIdle(restore_copy, data);
    }
}

static Channel_masks masks_of(Tk_Window w)
{
    Visual *v = Tk_Visual(w);
    return {v->red_mask, v->green_mask, v->blue_mask};
}

// The pixel a received byte stands for on this canvas: the byte itself on
// colour-mapped displays, a 3-3-2 colour on true-colour ones.
static unsigned long pixel_of(Tk_Window w, unsigned char byte)
{
    return Tk_Depth(w) <= 8 ? byte : pixel_from_332(byte, masks_of(w));
}

static unsigned char byte_of(Tk_Window w, unsigned long pixel)
{
    return Tk_Depth(w) <= 8 ? static_cast<unsigned char>(pixel & 0xff)
                            : pixel_to_332(pixel, masks_of(w));
}

// Makes node n's copy big enough for a picture of w x h, keeping what the
// canvas shows.
static void ensure_copy(int n, Tk_Window canvas, int w, int h)
{
    Painter &p = painters[n];
    ::Display *d = Tk_Display(canvas);
    if (p.canvas != canvas) {
        p.canvas = canvas;
        Tk_CreateEventHandler(canvas, ExposureMask | StructureNotifyMask, refresh_copied_img,
                              reinterpret_cast<ClientData>(std::intptr_t(n)));
    }
    if (!p.gc)
        p.gc = XCreateGC(d, Tk_WindowId(canvas), 0, nullptr);
    int cw = w, ch = h + picture_top;
    if (App[n].width >= cw && App[n].height >= ch)
        return;
    // A new copy starts as the canvas's background with the old copy on
    // it: what the window shows may be covered, and is not to be trusted.
    int ow = App[n].width, oh = App[n].height;
    if (ow >= 0) {
        cw = std::max(cw, ow);
        ch = std::max(ch, oh);
    }
    Pixmap pm = XCreatePixmap(d, Tk_WindowId(canvas), unsigned(cw), unsigned(ch),
                              unsigned(Tk_Depth(canvas)));
    XSetForeground(d, p.gc, Tk_Attributes(canvas)->background_pixel);
    XFillRectangle(d, pm, p.gc, 0, 0, unsigned(cw), unsigned(ch));
    if (ow >= 0 && App[n].pm)
        XCopyArea(d, App[n].pm, pm, p.gc, 0, 0, unsigned(ow), unsigned(oh), 0, 0);
    forget_copy(n);
    App[n].pm = pm;
    App[n].width = cw;
    App[n].height = ch;
}

static void tolm_graph_msg(int n, const Piece &piece)
{
    Tk_Window canvas = node_canvas(n);
    if (!canvas || !Tk_IsMapped(canvas))
        return;  // no dialog to paint into
    Tk_MakeWindowExist(canvas);
    ensure_copy(n, canvas, piece.width, piece.height);
    ::Display *d = Tk_Display(canvas);
    GC gc = painters[n].gc;
    for (int i = 0; i < piece.pixels; i++) {
        int x, y;
        pixel_place(piece.width, piece.offset + i, &x, &y);
        XSetForeground(d, gc, pixel_of(canvas, piece.bytes[i]));
        XDrawPoint(d, Tk_WindowId(canvas), gc, x, y);
        XDrawPoint(d, App[n].pm, gc, x, y);
    }
    trace_at(V_TRANSFER, "  painted %d pixels at %d for node %d\n", piece.pixels, piece.offset, n);
}

static void tolm_text_msg(int n, const char *data)
{
    std::string text = message_text(data);
    call_script({"show_msg", n, text.c_str()});
}

int tolm_recv_msg(const char *name, const char *data)
{
    int n = get_number_from_string(name);
    if (n < 0 || n >= max_app_nodes)
        return 0;
    switch (data[0]) {
    case 'M':
        tolm_text_msg(n, data);
        break;
    case 'G': {
        Piece piece;
        if (read_piece(data, &piece))
            tolm_graph_msg(n, piece);
        break;
    }
    case 0:
        break;  // data sent at the configured rate: nothing to show
    default:
        trace_text("%s: Unknown packet type %c\n", name, data[0]);
    }
    return 0;
}

static int Tolm_Send(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 3)
        return answer(interp, "usage: tolm_send <src node> <msg>", TCL_ERROR);
    int n;
    if (!read_node(interp, argv[1], &n))
        return TCL_ERROR;
    if (!M.running)
        start_run();
    else if (!network_may_go())
        return answer(interp, "the run has reached its stop time: raise Stop at first", TCL_ERROR);
    trace_at(V_NOTICE, "Tolm_Send\n");
    hand_to_application(app_of_node(n), make_text_message(argv[2]), 0);
    if (!M.paused)
        arm_tick();
    return answer(interp, "OK");
}

// X errors during a capture (a window that went away meanwhile) are
// counted instead of ending the program.
static int capture_error(ClientData data, XErrorEvent *)
{
    ++*static_cast<int *>(data);
    return 0;
}

static int Tolm_GetImg(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 5)
        return answer(interp, "usage: tolm_getImg <node> <canvas> <width> <height>", TCL_ERROR);
    int n, w = 0, h = 0;
    if (!read_node(interp, argv[1], &n))
        return TCL_ERROR;
    Tk_Window canvas = window_named(interp, argv[2]);
    if (!canvas)
        return TCL_ERROR;
    if (!Tk_IsMapped(canvas))
        return answer(interp, "the window to capture is not on the screen", TCL_ERROR);
    if (std::sscanf(argv[3], "%d", &w) != 1 || std::sscanf(argv[4], "%d", &h) != 1 || w <= 0 ||
        h <= 0 || long(w) * h > max_picture_pixels)
        return answer(interp, "a picture is 1 to 65535 pixels, its width and height above 0", TCL_ERROR);
    if (w > Tk_Width(canvas) || h + picture_top > Tk_Height(canvas))
        return answer(interp, "the picture does not fit inside the window", TCL_ERROR);
    int errors = 0;
    ::Display *d = Tk_Display(canvas);
    Tk_ErrorHandler handler = Tk_CreateErrorHandler(d, -1, -1, -1, capture_error, &errors);
    XImage *image = XGetImage(d, Tk_WindowId(canvas), 0, picture_top, unsigned(w), unsigned(h),
                              AllPlanes, ZPixmap);
    XSync(d, False);
    Tk_DeleteErrorHandler(handler);
    if (!image || errors) {
        if (image)
            XDestroyImage(image);
        return answer(interp, "the window could not be read", TCL_ERROR);
    }
    std::vector<unsigned char> pixels(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                byte_of(canvas, XGetPixel(image, x, y));
    XDestroyImage(image);
    std::size_t size = pixels.size();
    trace_at(V_TRANSFER, "  data[0-3]=%d %d %d %d\n", pixels[0], size > 1 ? pixels[1] : 0,
             size > 2 ? pixels[2] : 0, size > 3 ? pixels[3] : 0);
    keep_capture(n, std::move(pixels), w, h);
    return answer(interp, "OK");
}

static int Tolm_SendBulk(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return answer(interp, "usage: tolm_sendBulk <src node>", TCL_ERROR);
    int n;
    if (!read_node(interp, argv[1], &n))
        return TCL_ERROR;
    if (BulkData[n].data.empty())
        return answer(interp, "Must load graph first", TCL_ERROR);
    if (!M.running)
        start_run();
    else if (!network_may_go())
        return answer(interp, "the run has reached its stop time: raise Stop at first", TCL_ERROR);
    send_piece(n, start_transfer(n, App[n].AppIndex), 0);
    return answer(interp, "OK");
}

static int Tolm_ClrImg(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 3)
        return answer(interp, "usage: tolm_clrImg <node> <canvas>", TCL_ERROR);
    int n = -1;
    if (std::sscanf(argv[1], "%d", &n) != 1 || n < 0 || n >= max_app_nodes)
        return answer(interp, "a node is a number from 0 to 9", TCL_ERROR);
    Tk_Window canvas = window_named(interp, argv[2]);
    if (!canvas)
        return TCL_ERROR;
    forget_copy(n);
    if (Tk_WindowId(canvas))
        XClearArea(Tk_Display(canvas), Tk_WindowId(canvas), 0, 0, 0, 0, True);
    return answer(interp, "OK");
}

// ---------------------------------------------------------------------------
// The queues of the links with a bandwidth, as a bar per direction beside
// each link's icon.

struct Queue_bar {
    LINKConnectiont *link;
    int shown[2];  // frames waiting as the bars show them
    int limit;     // the limit they are drawn against
};
// The links of the loaded network that have bars; empty without a network.
static std::vector<Queue_bar> queue_bars;

// Bars for each link with a bandwidth and an icon, empty. The script is
// told which way direction 0 runs (from the link's first neighbor to the
// other), so that each bar can say whose frames it counts.
static void make_queue_bars()
{
    queue_bars.clear();
    if (!M.comps)
        return;
    for (Component *c : chain<Component>(M.comps->l_head)) {
        if (c->co_class != LINK_CLASS || !c->co_picture)
            continue;
        auto *link = static_cast<LINKConnectiont *>(c);
        if (!(link->cn_bandwidth->u.d > 0))
            continue;
        const auto *first = reinterpret_cast<const Neighbor *>(link->co_neighbors->l_head);
        const Neighbor *second = first ? first->n_next : nullptr;
        int dx = 0, dy = 0;
        if (second && first->n_c->co_picture && second->n_c->co_picture) {
            dx = second->n_c->co_picture->x - first->n_c->co_picture->x;
            dy = second->n_c->co_picture->y - first->n_c->co_picture->y;
        }
        const int limit = link->cn_queue_limit->u.i;
        call_script({"make_queue_bars", c->co_name, c->co_picture->x, c->co_picture->y, dx, dy,
                     limit});
        queue_bars.push_back({link, {0, 0}, limit});
    }
}

// Once per tick: a script call only for a bar whose queue changed, so that
// a long run with a steady queue costs no call at all.
static void update_queue_bars()
{
    for (Queue_bar &b : queue_bars) {
        int waiting[2];
        link_queue_lengths(b.link, waiting);
        const int limit = b.link->cn_queue_limit->u.i;
        if (waiting[0] == b.shown[0] && waiting[1] == b.shown[1] && limit == b.limit)
            continue;
        b.shown[0] = waiting[0];
        b.shown[1] = waiting[1];
        b.limit = limit;
        call_script({"queue_lengths", b.link->co_name, waiting[0], waiting[1], limit});
    }
}

// Frames on their way through routers, by record (a frame keeps its record
// from link to link): when each left its host. The space-time diagram
// draws a frame from its host to its destination, however many links lie
// between.
static std::unordered_map<const PDU_TYPE *, tick_t> left_host;
// The bytes each connection's frames have carried, for their labels.
static Resend_watch resend_watch;

// When the frame left its host: `sent` itself on its first link, else as
// remembered (forgotten when its trip ends here). False for a frame that
// left before the diagram's world was loaded.
static bool left_host_at(const PDU_TYPE *frame, bool trip_ends, tick_t *sent)
{
    if (frame->u.d_pdu.t_pdu.tcp_hdr.pk_hops == 0)
        return true;
    auto it = left_host.find(frame);
    if (it == left_host.end())
        return false;
    *sent = it->second;
    if (trip_ends)
        left_host.erase(it);
    return true;
}

static void show_frame(const PDU_TYPE *frame, const Component *far_end, tick_t sent,
                       tick_t arrives)
{
    const bool last = far_end->co_type != ROUTER_TYPE;
    if (!left_host_at(frame, last, &sent))
        return;
    if (!last) {
        left_host[frame] = sent;
        return;
    }
    char label[32];
    st_frame_label(frame, resend_watch.resent(frame), label, sizeof label);
    const D_PDU_TYPE &d = frame->u.d_pdu;
    tolm_st_event(d.curr_node, d.next_node, sent, arrives, label, d.error);
}

// A frame dropped at a full queue: a mark at the link, with the drops of
// each direction so far, and in the space-time diagram a frame that never
// arrives. Its line aims where the frame would have arrived through an
// empty queue, so that it leaves at the slope of the frames that got
// through.
static void show_drop(const Component *c, const PDU_TYPE *frame, tick_t now)
{
    if (c->co_class != LINK_CLASS)
        return;
    const auto *link = static_cast<const LINKConnectiont *>(c);
    if (c->co_picture)
        call_script({"link_drop", c->co_name, long(link->cn_dirs[0].dropped),
                     long(link->cn_dirs[1].dropped)});
    long double usecs = link->cn_delay->u.d;
    if (link->cn_bandwidth->u.d > 0)
        usecs += (long double)wire_bytes(frame) * 8 / link->cn_bandwidth->u.d;
    // Past a router the line starts where the frame left its host.
    tick_t sent = now;
    if (!left_host_at(frame, true, &sent))
        return;
    char label[32];
    st_frame_label(frame, resend_watch.resent(frame), label, sizeof label);
    const D_PDU_TYPE &d = frame->u.d_pdu;
    tolm_st_drop(d.curr_node, d.next_node, sent, clock_after(now, usecs_to_ticks(usecs)), label);
}

// ---------------------------------------------------------------------------
// The timer-driven run.

static void nothing2do(ClientData);

// A pause of at least a millisecond also lets Tk redraw: a timer that is
// always due would starve its idle handlers.
static void arm_tick()
{
    if (!pending_tick)
        pending_tick = Tcl_CreateTimerHandler(speed == Speed::express ? express_pause_ms : M.delay,
                                              nothing2do, nullptr);
}

static void cancel_tick()
{
    if (pending_tick)
        Tcl_DeleteTimerHandler(pending_tick);
    pending_tick = nullptr;
}

// The waiting tick, if any, takes a new pace.
static void rearm_tick()
{
    if (pending_tick) {
        cancel_tick();
        arm_tick();
    }
}

// The network's side of the run: whether a batch has been fired since the
// run began, and the time of the last one. The stop time is judged by it,
// not by the clock, which animation frames also move on.
static bool batch_fired;
static tick_t last_batch;

// Whether the next tick may fire the network's events: until a batch has
// reached the stop time; a step goes one batch further.
static bool network_may_go()
{
    return M.single_step || !batch_fired || last_batch < M.stoptime;
}

// What the next tick would do: fire the network's next batch, or show an
// animation frame that comes before it (the clock moves on to the frame;
// the network has nothing to do until its next event). Frames never carry
// the clock past a pending event, even while the network is held at its
// stop time, so the events fire at their own times when it goes on.
enum class Next { nothing, batch, frame };

static Next next_instant(tick_t *frame)
{
    tick_t next_event = 0;
    bool pending = ev_next_time(&next_event);
    bool have_frame = route_activity_next(frame);
    if (have_frame && (!pending || *frame < next_event))
        return Next::frame;
    return pending && network_may_go() ? Next::batch : Next::nothing;
}

static void fire_batch()
{
    ev_fire_all_first();
    batch_fired = true;
    last_batch = event_standard_time;
}

// The fast speeds' tick: the network's batches one after another for a
// slice of real time, with no animation frame between them (a step stops
// after one). Returns whether it fired any.
static bool fire_slice()
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + (speed == Speed::express ? express_slice : fast_slice);
    tick_t next;
    bool fired = false;
    while (ev_next_time(&next) && network_may_go()) {
        fire_batch();
        fired = true;
        if (M.single_step || Clock::now() >= end)
            break;
    }
    return fired;
}

// One tick is one instant, or a slice of them at the fast speeds; then the
// moving blocks and the script's clock follow. The chain ends when nothing
// is left to happen or to show, once the network has reached the stop time
// and its blocks have arrived, or when the user paused or stepped. The last
// blocks of a fast run finish their trips at the normal pace.
static void nothing2do(ClientData)
{
    pending_tick = nullptr;
    tick_t frame = 0;
    if (speed != Speed::normal && fire_slice()) {
        draw_routes(event_standard_time);
    } else {
        switch (next_instant(&frame)) {
        case Next::frame:
            if (frame > event_standard_time)
                event_standard_time = frame;
            break;
        case Next::batch:
            fire_batch();
            break;
        case Next::nothing:
            break;
        }
        update_due_routes(event_standard_time);
    }
    update_queue_bars();
    std::fflush(stdout);
    call_script({"update_time"});
    if (!M.paused && !M.single_step && next_instant(&frame) != Next::nothing)
        arm_tick();
}

static int no_network(Tcl_Interp *interp)
{
    return answer(interp, "No network loaded", TCL_ERROR);
}

// Events still queued when a network is dropped or restarted: what they
// carry goes back where it came from (PDUs to the pool, the texts and
// messages that EV_OPEN and EV_SEND hand over to the C library).
static void release_event(Event *ev)
{
    pdu_free(ev->ev_pu);
    if (ev->ev_type == EV_OPEN || ev->ev_type == EV_SEND)
        std::free(ev->ev_arg);
}

static void start_run()
{
    M.running = 1;
    batch_fired = false;
    resend_watch.clear();  // the connections start again
    ev_discard_all(release_event);
    sim_reset(M.comps);
    sim_start(M.comps);
    arm_tick();
}

static int Tolm_RunCmd(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!network_loaded)
        return no_network(interp);
    if (M.running)
        return answer(interp, "already running");
    start_run();
    return answer(interp, "running");
}

static int Tolm_StepCmd(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!network_loaded)
        return no_network(interp);
    M.single_step = 1;
    if (!M.running)
        start_run();
    else
        arm_tick();
    return answer(interp, "single step");
}

static int Tolm_PauseCmd(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!M.running)
        return answer(interp, "You have to run it first");
    if (M.paused)
        return answer(interp, "already paused");
    M.paused = 1;
    return answer(interp, "paused");
}

static int Tolm_ResumeCmd(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!M.running)
        return answer(interp, "You have to run it first");
    if (M.paused || M.single_step) {
        M.paused = M.single_step = 0;
        arm_tick();
    }
    return answer(interp, "running");
}

// A whole decimal number from 0 to max, digits only.
static bool parse_unsigned(const char *s, std::uint64_t max, std::uint64_t *value)
{
    if (*s < '0' || *s > '9')
        return false;
    errno = 0;
    char *end;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno || *end || v > max)
        return false;
    *value = v;
    return true;
}

static int Tolm_StopTimeCmd(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    char previous[24];
    std::snprintf(previous, sizeof previous, "%lu", M.stoptime);
    if (argc == 2) {
        std::uint64_t t;
        if (!parse_unsigned(argv[1], max_stop_ticks, &t)) {
            std::string message =
                "the stop time is a whole number of nanoseconds from 0 to " +
                std::to_string(max_stop_ticks) + ", which means no stop";
            return answer(interp, message.c_str(), TCL_ERROR);
        }
        M.stoptime = tick_t(t);
    }
    return answer(interp, previous);
}

static int Tolm_Delay(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    char previous[24];
    std::snprintf(previous, sizeof previous, "%d", M.delay);
    if (argc == 2) {
        long long d = 0;
        if (std::sscanf(argv[1], "%lld", &d) == 1)
            M.delay = d > max_delay_ms ? max_delay_ms : d < 1 ? 1 : int(d);
    }
    // A chain of 0 ms ticks would leave Tk no time to redraw.
    if (M.delay < 1)
        M.delay = 1;
    if (M.delay > max_delay_ms)
        M.delay = max_delay_ms;
    rearm_tick();
    return answer(interp, previous);
}

// Drops everything of the network that was running: the pending tick and
// events, the run flags, the animation, and the components themselves.
void tolm_unload()
{
    ev_discard_all(release_event);
    // The node registry and the pictures belong to the network that goes.
    for (int n = 0; n < max_app_nodes; n++)
        forget_copy(n);
    initBulkData();
    tolm_forget_nodes();
    cancel_tick();
    ev_reset();
    M.running = M.paused = M.single_step = 0;
    delete_route_activity();
    queue_bars.clear();
    left_host.clear();
    resend_watch.clear();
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
    return answer(interp, UsecsText(event_standard_time).text);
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

// tolm_rate ?0|1?: switches traffic at the configured rate on or off;
// answers the setting before the call. Applications ask at each of their
// opportunities: switched off, they stop taking them at once; switched on
// during a run, each that sends now takes one at once, and a run that had
// nothing left to do goes on (unless paused or stepping).
static int Tolm_Rate(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    const char *previous = traffic_at_rate ? "1" : "0";
    if (argc == 2) {
        int on;
        if (Tcl_GetBoolean(interp, argv[1], &on) != TCL_OK)
            return TCL_ERROR;
        const bool switched_on = on && !traffic_at_rate;
        traffic_at_rate = on;
        if (switched_on && M.running && M.comps) {
            for (Component *c : chain<Component>(M.comps->l_head))
                if (c->co_type == APPLICATION_LAYER_TYPE)
                    cn_rate_switched_on(static_cast<APPConnectiont *>(c));
            if (!M.paused && !M.single_step)
                arm_tick();
        }
    }
    return answer(interp, previous);
}

// tolm_speed ?normal|fast|express?: how much a tick runs; answers the speed
// in effect after the call. The waiting tick takes the new pace.
static int Tolm_Speed(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc > 2)
        return answer(interp, "usage: tolm_speed ?normal|fast|express?", TCL_ERROR);
    if (argc == 2) {
        int found = -1;
        for (int i = 0; i < int(std::size(speed_names)); i++)
            if (std::strcmp(argv[1], speed_names[i]) == 0)
                found = i;
        if (found < 0) {
            std::string message = std::string("unknown speed \"") + argv[1] +
                                  "\": normal, fast or express";
            return answer(interp, message.c_str(), TCL_ERROR);
        }
        speed = Speed(found);
        animate_each_instant(speed == Speed::normal);
        rearm_tick();
    }
    return answer(interp, speed_names[int(speed)]);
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
// The canvas and the colour slots.

static_assert(colour_slot_count <= color_slots);

static int Tolm_Init2(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (M.gc)
        return answer(interp, "ok");  // prepared already
    Tk_Window canvas = window_named(interp, ".c");
    if (!canvas)
        return TCL_ERROR;
    if (!M.bg_name || !*M.bg_name)
        return answer(interp, "Mbg_name must name the background colour", TCL_ERROR);
    XColor *bg = Tk_GetColor(interp, canvas, Tk_GetUid(M.bg_name));
    if (!bg)
        return TCL_ERROR;
    // Every colour is checked before anything is made, so that a bad name
    // leaves nothing half prepared.
    XColor *slot_color[colour_slot_count] = {};
    for (int i = 0; i < colour_slot_count; i++) {
        const char *name = Tcl_GetVar2(interp, "icon_color", colour_slot_names[i], TCL_GLOBAL_ONLY);
        if (!name) {
            trace_text("    Internal error #1001. Please report to the author.\n");
            continue;
        }
        slot_color[i] = Tk_GetColor(interp, canvas, Tk_GetUid(name));
        if (!slot_color[i])
            return TCL_ERROR;
    }
    Tk_MakeWindowExist(canvas);
    M.tk_canvas = reinterpret_cast<Tk_Window_ *>(canvas);
    M.display = Tk_Display(canvas);
    M.canvas = Tk_WindowId(canvas);
    M.depth = Tk_Depth(canvas);
    M.bg_color = bg;
    M.gc = Tk_GetGC(canvas, 0, nullptr);
    for (int i = 0; i < colour_slot_count; i++) {
        M.gccopy[i] = XCreateGC(M.display, M.canvas, 0, nullptr);
        M.gcxor[i] = XCreateGC(M.display, M.canvas, 0, nullptr);
        XSetFunction(M.display, M.gcxor[i], GXxor);
        if (!slot_color[i])
            continue;
        M.colors[i] = std::uint32_t(bg->pixel ^ slot_color[i]->pixel);
        XSetForeground(M.display, M.gccopy[i], slot_color[i]->pixel);
        XSetForeground(M.display, M.gcxor[i], M.colors[i]);
    }
    prepare_bomb_image();
    return answer(interp, "ok");
}

// ---------------------------------------------------------------------------
// The viewer.

namespace {

// What the simulation tells the display seam, handed on to the script.
class Tk_display final : public Display {
public:
    XComponent *icon(Component *c, const char *kind, int x, int y) override
    {
        return make_icon(c, kind, x, y);
    }
    void neighbor_line(Component *c1, Component *c2) override { show_neighbor_relation(c1, c2); }
    void graph_window(Graph graph, int node1, int node2, int x, int y) override
    {
        char position[40];
        std::snprintf(position, sizeof position, "+%d+%d", x, y);
        switch (graph) {
        case Graph::node_dialog:
            call_script({"make_node_dialog", node1, position});
            break;
        case Graph::space_time:
            call_script({"make_node_space_time", node1, node2, position});
            break;
        case Graph::slow_start:
            call_script({"make_node_slow_start", node1, position});
            break;
        case Graph::seq_number:
            call_script({"make_node_seq_num", node1, position});
            break;
        }
    }
    void network_loaded() override { init_route_activity(); }
    void hand_over(Component *from, Component *to, tick_t delay, int color) override
    {
        route_activity(from, to, delay, color, 0);
    }
    void frame_on_link(const PDU_TYPE *frame, const Component *, const Component *far_end,
                       tick_t sent, tick_t arrives) override
    {
        show_frame(frame, far_end, sent, arrives);
    }
    void frame_dropped(const Component *link, const PDU_TYPE *frame, tick_t now) override
    {
        show_drop(link, frame, now);
    }
    void congestion_window(int node, tick_t t, unsigned cwnd) override
    {
        tolm_ss_event(node, "sending", t, cwnd);
    }
    void sequence_number(int node, const char *kind, tick_t t, int seq) override
    {
        tolm_sn_event(node, kind, t, seq);
    }
    void message_received(const Component *app, const char *data) override
    {
        tolm_recv_msg(app->co_name, data);
    }
    void picture_piece_sent(char *data, tick_t interval) override
    {
        Tolm_SendBulk1(data, interval);
    }
    void update_track(Component *src, Component *dest) override { update_routes(src, dest); }
    bool traffic_on_demand() const override { return !traffic_at_rate; }
};

} // namespace

Display &tk_display()
{
    static Tk_display viewer;
    return viewer;
}

// ---------------------------------------------------------------------------
// Start-up of the interpreter.

int Tolm_Init(Tcl_Interp *interp)
{
    M.interp = interp;
    M.delay = default_delay_ms;
    cancel_tick();
    network_loaded = false;
    traffic_at_rate = false;
    speed = Speed::normal;
    animate_each_instant(true);
    struct {
        const char *name;
        Tcl_CmdProc *proc;
    } const commands[] = {
        {"tolm_init2", Tolm_Init2},     {"tolm_run", Tolm_RunCmd},
        {"tolm_step", Tolm_StepCmd},    {"tolm_pause", Tolm_PauseCmd},
        {"tolm_resume", Tolm_ResumeCmd}, {"tolm_stopTime", Tolm_StopTimeCmd},
        {"tolm_delay", Tolm_Delay},     {"tolm_load", Tolm_Load},
        {"tolm_save", Tolm_Save},       {"tolm_time", Tolm_Time},
        {"tolm_srandom", Tolm_Srandom}, {"tolm_send", Tolm_Send},
        {"tolm_sendBulk", Tolm_SendBulk}, {"tolm_getImg", Tolm_GetImg},
        {"tolm_clrImg", Tolm_ClrImg},   {"tolm_params", Tolm_Params},
        {"tolm_rate", Tolm_Rate},       {"tolm_load_messages", Tolm_LoadMessages},
        {"tolm_speed", Tolm_Speed},
    };
    for (const auto &c : commands)
        Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);

    Tcl_SetVar(interp, "tolm_library", M.libDir ? M.libDir : "", TCL_GLOBAL_ONLY);
    Tcl_LinkVar(interp, "Mbg_name", reinterpret_cast<char *>(&M.bg_name), TCL_LINK_STRING);
    Tcl_LinkVar(interp, "Mfilename", reinterpret_cast<char *>(&M.filename), TCL_LINK_STRING);
    Tcl_LinkVar(interp, "Mrunning", reinterpret_cast<char *>(&M.running), TCL_LINK_INT);
    Tcl_LinkVar(interp, "MdebugLevel", reinterpret_cast<char *>(&M.debugLevel), TCL_LINK_INT);
    initBulkData();
    for (app_info &a : App)  // no node holds a copy of a received picture yet
        if (!a.pm)
            a.width = a.height = -1;
    install_display(&tk_display());
    return answer(interp, "ok");
}

} // namespace layersim
