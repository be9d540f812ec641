// Messages and pictures at the nodes: what the user hands an application
// (tolm_send, tolm_getImg, tolm_sendBulk) and the transfer's next pieces,
// and what a node receives, shown in its dialog: texts by the script, the
// pictures painted into its canvas and kept in a copy that repaints it.
// What a person sent opens the receiving node's dialog; the applications'
// own messages only join its list. The messages' layout is in transfer.h.
#include "tolm_internal.h"

#include "application_layer.h"
#include "clock.h"
#include "component.h"
#include "event.h"
#include "list.h"
#include "log.h"
#include "registry.h"
#include "sim.h"
#include "transfer.h"

#include <X11/Xutil.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

namespace layersim {

// ---------------------------------------------------------------------------
// What the user hands the nodes' applications: texts and pictures.

// The application component of node n (the first application whose
// name's digits are n), or null when n is not a node of the loaded
// network. Found among the components, not in the node registry, which
// holds only ten.
static APPConnectiont *app_of_node(int n)
{
    if (n < 0 || !M.comps || !have_network())
        return nullptr;
    for (Component *c : chain<Component>(M.comps->l_head))
        if (c->co_class == APP_CLASS && get_number_from_string(c->co_name) == n)
            return static_cast<APPConnectiont *>(c);
    return nullptr;
}

// Pictures are kept per node in tables of max_app_nodes: they go from and
// to nodes 0 to 9 only.
static bool picture_node(Tcl_Interp *interp, int n)
{
    if (n >= 0 && n < max_app_nodes)
        return true;
    std::string message = "node " + std::to_string(n) + " cannot send pictures: only nodes 0 to " +
                          std::to_string(max_app_nodes - 1) + " can";
    answer(interp, message.c_str(), TCL_ERROR);
    return false;
}

// A node whose application would drop what it is handed (past its stop
// time, its volume sent) is refused rather than answered "OK".
static bool read_node(Tcl_Interp *interp, const char *text, int *n)
{
    APPConnectiont *app = std::sscanf(text, "%d", n) == 1 ? app_of_node(*n) : nullptr;
    if (app) {
        if (cn_open(app))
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

// Hands a message or a piece of a picture to node n's application,
// interval ticks from now: a text and the first piece of a transfer go at
// once, the following pieces at the pace of the transfer.
static void hand_over(int n, char *message, tick_t interval)
{
    APPConnectiont *app = app_of_node(n);
    if (!app) {
        std::free(message);
        return;
    }
    hand_to_application(app, message, interval);
    if (interval == 0 && !M.paused)
        arm_tick();
}

int Tolm_SendBulk1(char *data, tick_t interval)
{
    int n;
    char *piece = next_piece(data, &n);
    if (!piece)
        return 0;  // complete, or a piece of a transfer that was restarted
    hand_over(n, piece, interval);
    return 1;
}

// The texts that people sent and that have not arrived yet, as they will
// arrive (cut to a message's size): a text that arrives is a person's when
// it is one of them, and the application's own (its initial message)
// otherwise.
static std::unordered_multiset<std::string> sent_by_person;

int Tolm_Send(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 3)
        return answer(interp, "usage: tolm_send <src node> <msg>", TCL_ERROR);
    int n;
    if (!read_node(interp, argv[1], &n) || !run_for_sending(interp))
        return TCL_ERROR;
    trace_at(V_NOTICE, "Tolm_Send\n");
    char *message = make_text_message(argv[2]);
    sent_by_person.insert(message_text(message));
    hand_over(n, message, 0);
    return answer(interp, "OK");
}

int Tolm_SendBulk(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return answer(interp, "usage: tolm_sendBulk <src node>", TCL_ERROR);
    int n;
    if (!read_node(interp, argv[1], &n) || !picture_node(interp, n))
        return TCL_ERROR;
    if (BulkData[n].data.empty())
        return answer(interp, "Must load graph first", TCL_ERROR);
    if (!run_for_sending(interp))
        return TCL_ERROR;
    hand_over(n, start_transfer(n, App[n].AppIndex), 0);
    return answer(interp, "OK");
}

// ---------------------------------------------------------------------------
// Pixels as the messages carry them, and the capture of a picture to send.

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

// X errors during a capture (a window that went away meanwhile) are
// counted instead of ending the program.
static int capture_error(ClientData data, XErrorEvent *)
{
    ++*static_cast<int *>(data);
    return 0;
}

int Tolm_GetImg(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 5)
        return answer(interp, "usage: tolm_getImg <node> <canvas> <width> <height>", TCL_ERROR);
    int n, w = 0, h = 0;
    if (!read_node(interp, argv[1], &n) || !picture_node(interp, n))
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

// ---------------------------------------------------------------------------
// What the nodes receive: texts for the script, pictures painted into
// the node's canvas.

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

void start_pictures()
{
    initBulkData();
    for (app_info &a : App)
        if (!a.pm)
            a.width = a.height = -1;
}

void forget_pictures()
{
    for (int n = 0; n < max_app_nodes; n++)
        forget_copy(n);
    initBulkData();
    sent_by_person.clear();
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

// Pictures come only from people: a piece for a node without a dialog
// opens one. The copy takes every piece, so that a dialog not on the
// screen yet (or hidden) shows the whole picture once it is.
static void tolm_graph_msg(int n, const Piece &piece)
{
    Tk_Window canvas = node_canvas(n);
    if (!canvas) {
        call_script({"picture_arrives", n});
        canvas = node_canvas(n);
    }
    if (!canvas)
        return;  // no dialog to paint into
    Tk_MakeWindowExist(canvas);
    ensure_copy(n, canvas, piece.width, piece.height);
    ::Display *d = Tk_Display(canvas);
    GC gc = painters[n].gc;
    const bool on_screen = Tk_IsMapped(canvas);
    for (int i = 0; i < piece.pixels; i++) {
        int x, y;
        pixel_place(piece.width, piece.offset + i, &x, &y);
        XSetForeground(d, gc, pixel_of(canvas, piece.bytes[i]));
        if (on_screen)
            XDrawPoint(d, Tk_WindowId(canvas), gc, x, y);
        XDrawPoint(d, App[n].pm, gc, x, y);
    }
    trace_at(V_TRANSFER, "  painted %d pixels at %d for node %d\n", piece.pixels, piece.offset, n);
}

static void tolm_text_msg(int n, const char *data)
{
    std::string text = message_text(data);
    auto mine = sent_by_person.find(text);
    const bool by_person = mine != sent_by_person.end();
    if (by_person)
        sent_by_person.erase(mine);
    call_script({"show_msg", n, text.c_str(), by_person ? "person" : "world"});
}

int tolm_recv_msg(const char *name, const char *data)
{
    int n = get_number_from_string(name);
    if (n < 0)
        return 0;
    switch (data[0]) {
    case 'M':
        tolm_text_msg(n, data);
        break;
    case 'G': {
        Piece piece;
        if (n < max_app_nodes && read_piece(data, &piece))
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

int Tolm_ClrImg(ClientData, Tcl_Interp *interp, int argc, const char **argv)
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

} // namespace layersim
