// Packet animation: every PDU handed between two components with icons
// travels as a block from one icon to the other in its simulated travel
// time. The tracks and their blocks are the model of tracks.h, in the
// world's coordinates; here they are kept in a table by icon pair and
// drawn as items of the canvas .c at the view's scale (the script's zoom),
// so that the canvas itself repaints them after exposes, scrolls and
// resizes and a block that has gone leaves the background exactly as it
// was.
//
// Updates are not simulation events: the front end's tick asks for the
// next one (route_activity_next) and moves the tracks that are due
// (update_due_routes), so the animation never changes the order in which
// simultaneous events of the network fire.
#include "tolm.h"

#include "clock.h"
#include "component.h"
#include "hash.h"
#include "log.h"
#include "pdu.h"
#include "sim.h"
#include "tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tcl.h>

namespace layersim {

constexpr int track_buckets = 97;

struct Track_key {
    const XComponent *from, *to;
};

static Htable *HTRouteActivity;
// Whether blocks are drawn as they start and at each update of their
// track, or only by draw_routes, when a tick that ran many instants ends.
static bool each_instant = true;
// Canvas pixels per unit of the world's coordinates.
static double view_scale = 1.0;
// A block is never drawn smaller than this, however far the view is zoomed
// out: it must still show its colour.
constexpr int least_block = 5;

// The bomb, 16 by 16, as an X bitmap: rows top to bottom, two bytes a row,
// least significant bit leftmost.
static const char bomb_xbm[] =
    "#define bomb_width 16\n#define bomb_height 16\nstatic char bomb_bits[] = {\n"
    "0x10,0x00,0x10,0x01,0x30,0x03,0xf8,0x3f,0xf8,0x1f,0xff,0x0f,0xfe,0x0f,0xfc,0x3f,"
    "0xf8,0xff,0xfc,0x7f,0xfe,0x3f,0xff,0x0f,0xf3,0x0f,0xf0,0x1e,0x30,0x1c,0x00,0x10};\n";

static long canvas(std::initializer_list<Script_word> words)
{
    return script_number(words);
}

// A block's colour: its slot's element of the script's block_color where
// there is one, else of icon_color. The TCP's slot marks retransmissions,
// which the script shows in a colour of their own, not the TCP icon's.
static const char *slot_color(int slot)
{
    if (!M.interp || slot < 0 || slot >= colour_slot_count)
        return "black";
    const char *name = Tcl_GetVar2(M.interp, "block_color", colour_slot_names[slot], TCL_GLOBAL_ONLY);
    if (!name)
        name = Tcl_GetVar2(M.interp, "icon_color", colour_slot_names[slot], TCL_GLOBAL_ONLY);
    return name ? name : "black";
}

static void forget_block(packet_activity_t &p)
{
    if (p.item)
        canvas({".c", "delete", p.item});
}

void prepare_bomb_image()
{
    if (M.interp && !Tcl_GetCommandInfo(M.interp, "layersim_bomb", nullptr))
        call_script({"image", "create", "bitmap", "layersim_bomb", "-data", bomb_xbm,
                     "-foreground", slot_color(BOMB_COLOR)});
}

// A block's place on the canvas: its corner in the world's coordinates at
// the view's scale. The blocks of a track still touch the icons' edges.
struct On_canvas {
    long x0, y0, x1, y1;
    explicit On_canvas(const packet_activity_t &p)
    {
        const int w = std::max(least_block, int(std::lround(BlockW * view_scale)));
        const int h = std::max(least_block, int(std::lround(BlockH * view_scale)));
        x1 = std::lround((p.last_x + BlockW) * view_scale);
        y1 = std::lround((p.last_y + BlockH) * view_scale);
        x0 = x1 - w;
        y0 = y1 - h;
    }
};

static void draw_block(packet_activity_t &p)
{
    const On_canvas at(p);
    p.item = canvas({".c", "create", "rectangle", at.x0, at.y0, at.x1, at.y1, "-fill",
                     slot_color(p.color), "-outline", "", "-tags", "packet"});
}

// Shows the block as its look asks: moved, turned into the bomb, or hidden.
// A block started while drawing waited for the end of its tick gets its
// picture now.
static void show_block(packet_activity_t &p)
{
    if (!p.item) {
        if (look_of(p) == Look::block)
            draw_block(p);
        return;
    }
    const On_canvas at(p);
    switch (look_of(p)) {
    case Look::block:
        canvas({".c", "coords", p.item, at.x0, at.y0, at.x1, at.y1});
        break;
    case Look::bomb:
        canvas({".c", "delete", p.item});
        prepare_bomb_image();
        p.item = canvas({".c", "create", "image", (at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2,
                         "-anchor", "center", "-image", "layersim_bomb", "-tags", "packet"});
        break;
    case Look::hidden:
        canvas({".c", "itemconfigure", p.item, "-state", "hidden"});
        break;
    }
}

int init_route_activity()
{
    delete_route_activity();
    HTRouteActivity = ht_create(track_buckets, sizeof(Track_key), sizeof(route_activity_t));
    return 0;
}

// The blocks of the old network go with their tracks.
void delete_route_activity()
{
    if (!HTRouteActivity)
        return;
    canvas({".c", "delete", "packet"});
    ht_obliterate(HTRouteActivity);
    HTRouteActivity = nullptr;
}

static route_activity_t *find_track(Component *src, Component *dest)
{
    if (!HTRouteActivity)
        return nullptr;
    Track_key key{src->co_picture, dest->co_picture};
    return static_cast<route_activity_t *>(ht_find(HTRouteActivity, &key));
}

int route_activity(Component *src, Component *dest, tick_t delay, int color, int)
{
    if (!HTRouteActivity || !src->co_picture || !dest->co_picture)
        return 0;  // nothing to draw it between
    route_activity_t *r = find_track(src, dest);
    if (!r) {
        static route_activity_t fresh;
        make_new_route(&fresh, src->co_picture, dest->co_picture);
        Track_key key{src->co_picture, dest->co_picture};
        ht_insert(HTRouteActivity, &key, &fresh);
        r = find_track(src, dest);
    }
    if (!each_instant)
        drop_arrived(r, event_standard_time, forget_block);
    packet_activity_t *p = start_block(r, event_standard_time, delay, color);
    if (!p) {
        trace_at(V_NOTICE, "Link can hold no more than %d packets. Did not update.\n", ring_size);
        return -1;
    }
    if (each_instant)
        draw_block(*p);
    return 0;
}

static void move_track(route_activity_t *r)
{
    move_blocks(r, event_standard_time, show_block, forget_block);
}

int update_routes(Component *src, Component *dest)
{
    route_activity_t *r = src && dest ? find_track(src, dest) : nullptr;
    if (!r) {
        trace_text("Internal error: update non-existing route.\n");
        return -1;
    }
    move_track(r);
    return 0;
}

// Calls visit(track) for every track of the loaded network.
template <typename Visit>
static void for_each_track(Visit visit)
{
    if (!HTRouteActivity)
        return;
    ht_iter_setup(HTRouteActivity);
    while (char *key = ht_iter(HTRouteActivity))
        visit(reinterpret_cast<route_activity_t *>(key + sizeof(Track_key)));
}

int route_activity_next(tick_t *t)
{
    bool any = false;
    for_each_track([&](route_activity_t *r) {
        if (r->update_due && (!any || r->next_update < *t)) {
            *t = r->next_update;
            any = true;
        }
    });
    return any;
}

void animate_each_instant(bool on)
{
    each_instant = on;
}

void draw_routes(tick_t now)
{
    for_each_track([now](route_activity_t *r) {
        if (r->qn > 0)
            move_blocks(r, now, show_block, forget_block);
    });
}

void set_view_scale(double scale)
{
    view_scale = scale;
    for_each_track([](route_activity_t *r) {
        for (int i = 0, k = r->t; i < r->qn; i++, k = (k + 1) % ring_size) {
            packet_activity_t &p = r->packet[k];
            if (!p.item)
                continue;
            const On_canvas at(p);
            if (look_of(p) == Look::bomb)
                canvas({".c", "coords", p.item, (at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2});
            else
                canvas({".c", "coords", p.item, at.x0, at.y0, at.x1, at.y1});
        }
    });
}

double current_view_scale()
{
    return view_scale;
}

void update_due_routes(tick_t now)
{
    for_each_track([now](route_activity_t *r) {
        if (r->update_due && r->next_update <= now)
            move_track(r);
    });
}

} // namespace layersim
