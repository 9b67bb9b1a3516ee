// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PrintData.h"

#include <glib.h>

#include <memory>

namespace ulmaro::fprint {

namespace {

// type, driver, device id, stored on the device, finger, user name, description, enrol
// date, more data, and the print's own data: for minutiae, each touch's x, y and angle.
constexpr const char* outerType = "(issbymsmsia{sv}v)";
// What the outer tuple's last field must hold: a tuple whose one child is the array of touches.
constexpr const char* minutiaeType = "(a(aiaiai))";
// These three bytes stand in front of the serialised GVariant; scansOf skips them and printOf
// writes them.
constexpr const char* magic = "FP3";
constexpr int minutiaeKind = 2;

// Drops one reference, which suits both the values sunk here and the children that GLib hands out
// with a reference of their own.
struct VariantUnref
{
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

} // namespace

// Peels the print layer by layer: prefix, outer tuple, boxed variant, touches. One layer that does
// not fit rejects the whole print.
std::optional<std::vector<Scan>> scansOf(std::string_view stored)
{
    if (stored.size() < 4 || stored.substr(0, 3) != magic)
        return std::nullopt;
    // A copy: GVariant wants its data aligned, and it is checked as it is read.
    GBytes* bytes = g_bytes_new(stored.data() + 3, stored.size() - 3);
    // FALSE tells GVariant that the bytes may be malformed; a part that does not decode then reads
    // as its type's default value.
    VariantPtr outer(
        g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(outerType), bytes, FALSE)));
    g_bytes_unref(bytes);
    VariantPtr kind(g_variant_get_child_value(outer.get(), 0));
    if (g_variant_get_int32(kind.get()) != minutiaeKind)
        return std::nullopt;
    // Children count from 0, so 9 is the tenth and last field, the boxed data.
    VariantPtr boxed(g_variant_get_child_value(outer.get(), 9));
    VariantPtr data(g_variant_get_variant(boxed.get()));
    // The boxed value may have a type of its own choosing, so it is checked before its children
    // are taken.
    if (!g_variant_is_of_type(data.get(), G_VARIANT_TYPE(minutiaeType)))
        return std::nullopt;
    VariantPtr touches(g_variant_get_child_value(data.get(), 0));
    std::vector<Scan> scans;
    const gsize count = g_variant_n_children(touches.get());
    for (gsize t = 0; t < count; ++t) {
        VariantPtr touch(g_variant_get_child_value(touches.get(), t));
        gsize nx = 0, ny = 0, na = 0;
        VariantPtr xs(g_variant_get_child_value(touch.get(), 0));
        VariantPtr ys(g_variant_get_child_value(touch.get(), 1));
        VariantPtr as(g_variant_get_child_value(touch.get(), 2));
        // The counts are in elements of four bytes, not in bytes, and the pointers stay good while
        // xs, ys and as live.
        const auto* x = static_cast<const gint32*>(g_variant_get_fixed_array(xs.get(), &nx, 4));
        const auto* y = static_cast<const gint32*>(g_variant_get_fixed_array(ys.get(), &ny, 4));
        const auto* a = static_cast<const gint32*>(g_variant_get_fixed_array(as.get(), &na, 4));
        if (nx != ny || nx != na)
            return std::nullopt;
        Scan scan;
        scan.reserve(nx);
        for (gsize i = 0; i < nx; ++i)
            scan.push_back({x[i], y[i], a[i]});
        scans.push_back(std::move(scan));
    }
    return scans;
}

// The reverse of scansOf: it turns minutiae back into three parallel arrays for each touch.
std::string printOf(const std::vector<Scan>& scans, const char* driver, const char* deviceId)
{
    // Copies the values and returns a floating reference, which the @ai in the format below takes
    // over.
    auto array = [](const std::vector<gint32>& values) {
        return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(),
                                         sizeof(gint32));
    };
    GVariantBuilder touches;
    g_variant_builder_init(&touches, G_VARIANT_TYPE("a(aiaiai)"));
    for (const Scan& scan : scans) {
        std::vector<gint32> x, y, a;
        for (const Minutia& m : scan) {
            x.push_back(m.x);
            y.push_back(m.y);
            a.push_back(m.angle);
        }
        g_variant_builder_add_value(&touches,
                                    g_variant_new("(@ai@ai@ai)", array(x), array(y), array(a)));
    }
    // This call also ends and clears the builder, so no separate clear follows.
    GVariant* data = g_variant_new("(a(aiaiai))", &touches);
    // The null pointers become absent optional strings, and v boxes data and takes its floating
    // reference.
    VariantPtr outer(g_variant_ref_sink(g_variant_new(
        "(issbymsmsi@a{sv}v)", minutiaeKind, driver, deviceId, FALSE, guchar(0), nullptr, nullptr,
        G_MININT32, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), data)));
    std::string stored(magic);
    stored.append(static_cast<const char*>(g_variant_get_data(outer.get())),
                  g_variant_get_size(outer.get()));
    return stored;
}

} // namespace ulmaro::fprint
