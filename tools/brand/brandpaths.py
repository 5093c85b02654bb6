#!/usr/bin/env python3
"""Generates the brand mark and wordmark path texts (M/C/Z commands, design
points, y down) that core/shell/BrandPath.cpp carries.

    python3 tools/brand/brandpaths.py          # rewrites BrandPath.cpp
    python3 tools/brand/brandpaths.py --print

The mark is one closed outline of 60 cubic curves: a wide, slightly leaning
pill whose top edge dips where a camera housing would sit. The wordmark is
the name set in geometric outlines (Z, a with its counter, z, u, r: six closed
outlines), straight edges written as cubic curves with control points on the
line.
"""
import math

MARK_W, MARK_H = 308.38, 166.25
WORD_W, WORD_H = 539.78, 147.67


def fmt(v):
    s = "%.2f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


# ---------------------------------------------------------------- mark
def mark_points(n=60):
    """60 points spread along the outline by arc length and turning, so that
    the spline through them stays smooth in the bends."""
    dense = []
    m = 4000
    n_exp = 4.6  # superellipse |x|^n + |y|^n = 1: a soft capsule
    for i in range(m):
        t = 2 * math.pi * i / m
        c, s = math.cos(t), math.sin(t)
        r = (abs(c) ** n_exp + abs(s) ** n_exp) ** (-1 / n_exp)
        x, y = r * c, r * s  # y down: s > 0 is the lower half
        if y < 0:  # the dip in the upper edge, where the housing sits
            y += 0.78 * math.exp(-(x / 0.30) ** 2) * (-y) ** 6
        if y > 0:  # a slight swell of the lower edge towards the right
            y *= 1.0 + 0.05 * x
        x -= 0.08 * y  # lean: the upper edge sits further right
        dense.append((x, y))
    # measure: arc length plus turning, so bends get more points
    def heading(i):
        a, b = dense[i % m], dense[(i + 1) % m]
        return math.atan2(b[1] - a[1], b[0] - a[0])
    lengths = [0.0]
    for i in range(1, m + 1):
        turn = abs((heading(i) - heading(i - 1) + math.pi) % (2 * math.pi) - math.pi)
        lengths.append(lengths[-1] + math.dist(dense[i - 1], dense[i % m]) + 0.3 * turn)
    total = lengths[-1]
    pts = []
    j = 0
    for k in range(n):
        target = total * k / n
        while lengths[j + 1] < target:
            j += 1
        f = (target - lengths[j]) / (lengths[j + 1] - lengths[j])
        a, b = dense[j], dense[(j + 1) % m]
        pts.append([a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f])
    return pts


def catmull_rom_closed(pts, alpha=0.5):
    """Closed centripetal Catmull-Rom spline through the points, as cubic
    Bezier segments (no overshoot where points crowd)."""
    n = len(pts)
    segs = []
    for i in range(n):
        p0, p1, p2, p3 = pts[i - 1], pts[i], pts[(i + 1) % n], pts[(i + 2) % n]
        d0 = max(math.dist(p0, p1) ** alpha, 1e-9)
        d1 = max(math.dist(p1, p2) ** alpha, 1e-9)
        d2 = max(math.dist(p2, p3) ** alpha, 1e-9)
        m1 = [((p1[k] - p0[k]) / d0 - (p2[k] - p0[k]) / (d0 + d1) + (p2[k] - p1[k]) / d1) * d1 for k in (0, 1)]
        m2 = [((p2[k] - p1[k]) / d1 - (p3[k] - p1[k]) / (d1 + d2) + (p3[k] - p2[k]) / d2) * d1 for k in (0, 1)]
        c1 = (p1[0] + m1[0] / 3, p1[1] + m1[1] / 3)
        c2 = (p2[0] - m2[0] / 3, p2[1] - m2[1] / 3)
        segs.append((c1, c2, tuple(p2)))
    return segs


def mark_text():
    pts = mark_points()
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    sx, sy = MARK_W / (x1 - x0), MARK_H / (y1 - y0)
    pts = [[(p[0] - x0) * sx, (p[1] - y0) * sy] for p in pts]
    # start at the leftmost point
    k = min(range(len(pts)), key=lambda i: pts[i][0])
    pts = pts[k:] + pts[:k]
    segs = catmull_rom_closed(pts)
    lines = ["M %s %s" % (fmt(pts[0][0]), fmt(pts[0][1]))]
    row = []
    for c1, c2, p in segs:
        row.append("C %s %s %s %s %s %s" % tuple(fmt(v) for v in (*c1, *c2, *p)))
        if len(row) == 3:
            lines.append(" ".join(row))
            row = []
    if row:
        lines.append(" ".join(row))
    lines[-1] += " Z"
    while len(lines) < 24:  # keep 24 lines: split the longest
        i = max(range(1, len(lines)), key=lambda j: len(lines[j]))
        parts = lines[i].split(" C ")
        half = len(parts) // 2
        a = " C ".join(parts[:half])
        b = "C " + " C ".join(parts[half:])
        lines[i:i + 1] = [a, b]
    return "\n".join(lines)


# ------------------------------------------------------------ wordmark
K = 0.5522847498  # cubic circle constant per quarter


class Outline:
    def __init__(self, x, y):
        self.start = (x, y)
        self.cur = (x, y)
        self.cmds = []

    def line(self, x, y):
        (ax, ay) = self.cur
        self.cmds.append(((ax + (x - ax) / 3, ay + (y - ay) / 3),
                          (ax + 2 * (x - ax) / 3, ay + 2 * (y - ay) / 3), (x, y)))
        self.cur = (x, y)

    def arc(self, cx, cy, r, a0, a1):
        """Arc around (cx, cy) from angle a0 to a1 (degrees, y down: 90 is
        straight down), in pieces of at most 90 degrees."""
        n = max(1, int(math.ceil(abs(a1 - a0) / 90 - 1e-9)))
        step = (a1 - a0) / n
        for i in range(n):
            t0 = math.radians(a0 + i * step)
            t1 = math.radians(a0 + (i + 1) * step)
            h = 4 / 3 * math.tan((t1 - t0) / 4)
            p0 = (cx + r * math.cos(t0), cy + r * math.sin(t0))
            p1 = (cx + r * math.cos(t1), cy + r * math.sin(t1))
            c1 = (p0[0] - h * r * math.sin(t0), p0[1] + h * r * math.cos(t0))
            c2 = (p1[0] + h * r * math.sin(t1), p1[1] - h * r * math.cos(t1))
            self.cmds.append((c1, c2, p1))
        self.cur = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))

    def close(self):
        if math.dist(self.cur, self.start) > 1e-6:
            self.line(*self.start)

    def shifted(self, dx):
        o = Outline(self.start[0] + dx, self.start[1])
        o.cmds = [tuple((p[0] + dx, p[1]) for p in c) for c in self.cmds]
        return o

    def xs(self):
        return [self.start[0]] + [c[2][0] for c in self.cmds]

    def text(self):
        parts = ["M %s %s" % (fmt(self.start[0]), fmt(self.start[1]))]
        for c1, c2, p in self.cmds:
            parts.append("C %s %s %s %s %s %s" % tuple(fmt(v) for v in (*c1, *c2, *p)))
        parts.append("Z")
        return " ".join(parts)


T = 27.0            # stroke weight
CAP = WORD_H        # cap height: the box height
BASE = WORD_H       # baseline at the bottom of the box
XH = 104.0          # x-height
TOP = BASE - XH


def zed(x0, top, w, h, t):
    """A Z: top bar, diagonal, bottom bar (clockwise on screen)."""
    o = Outline(x0, top)
    o.line(x0 + w, top)
    o.line(x0 + w, top + t)
    # diagonal down to the left, ending on top of the bottom bar
    o.line(x0 + t * 1.45, top + h - t)
    o.line(x0 + w, top + h - t)
    o.line(x0 + w, top + h)
    o.line(x0, top + h)
    o.line(x0, top + h - t)
    o.line(x0 + w - t * 1.45, top + t)
    o.line(x0, top + t)
    o.close()
    return [o]


def a_letter(x0):
    r_out = XH / 2
    cx, cy = x0 + r_out, BASE - r_out
    stem_l = cx + r_out - T          # stem inner edge
    stem_r = cx + r_out              # stem outer edge
    dy = math.sqrt(r_out ** 2 - (stem_l - cx) ** 2)
    ang = math.degrees(math.atan2(dy, stem_l - cx))
    o = Outline(stem_r, TOP)
    o.line(stem_r, BASE)
    o.line(stem_l, BASE)
    o.line(stem_l, cy + dy)
    o.arc(cx, cy, r_out, ang, 360 - ang)  # around the left side, through the bottom
    o.line(stem_l, TOP)
    o.close()
    r_in = r_out - T
    c = Outline(cx + r_in * 0.999, cy)  # the counter, wound the other way
    c.start = (cx + r_in, cy)
    c.cur = c.start
    c.arc(cx - T * 0.0, cy, r_in, 0, -360)
    c.close()
    # outer goes through angles increasing (clockwise on screen); make the
    # counter counter-clockwise: arc from 0 to -360
    return [o, c], stem_r


def u_letter(x0):
    r_out = (XH * 0.93) / 2 + T / 2
    r_in = r_out - T
    cx = x0 + r_out
    cy = BASE - r_out
    stem_l, stem_r = cx + r_in, cx + r_out
    dy = math.sqrt(r_out ** 2 - r_in ** 2)
    ang = math.degrees(math.atan2(dy, r_in))
    o = Outline(x0, TOP)
    o.line(x0 + T, TOP)
    o.line(x0 + T, cy)
    o.arc(cx, cy, r_in, 180, 0)           # inner bottom, right to left reversed
    o.line(stem_l, TOP)
    o.line(stem_r, TOP)
    o.line(stem_r, BASE)
    o.line(stem_l, BASE)
    o.line(stem_l, cy + dy)
    o.arc(cx, cy, r_out, ang, 180)        # outer bottom back to the left
    o.close()
    return [o], stem_r


def r_letter(x0):
    r_out = XH * 0.56
    r_in = r_out - T
    cx, cy = x0 + r_out, TOP + r_out
    end = -40.0  # where the shoulder is cut (upper right)
    o = Outline(x0, BASE)
    o.line(x0, cy)
    o.arc(cx, cy, r_out, 180, 360 + end)
    ex = cx + r_in * math.cos(math.radians(end))
    ey = cy + r_in * math.sin(math.radians(end))
    o.line(ex, ey)
    o.arc(cx, cy, r_in, 360 + end, 180)
    o.line(x0 + T, BASE)
    o.close()
    return [o], cx + r_out * math.cos(math.radians(end))


def wordmark_text():
    gap = 14.0
    outlines = []
    zw = 100.0
    outlines += zed(0, 0, zw, CAP, T * 1.05)
    x = zw + gap
    a, right = a_letter(x)
    outlines += a
    x = right + gap
    zz = 78.0
    outlines += zed(x, TOP, zz, XH, T)
    x += zz + gap
    u, right = u_letter(x)
    outlines += u
    x = right + gap
    r, right = r_letter(x)
    outlines += r
    total = right
    # stretch the spacing so the lettering fills the design width exactly
    extra = (WORD_W - total) / 4
    groups = [[0], [1, 2], [3], [4], [5]]
    result = []
    for gi, g in enumerate(groups):
        for idx in g:
            result.append(outlines[idx].shifted(extra * gi))
    return "\n".join(o.text() for o in result)




def write_into(path):
    """Replaces the generated block of BrandPath.cpp."""
    with open(path) as f:
        src = f.read()
    begin = src.index("// BEGIN GENERATED\n") + len("// BEGIN GENERATED\n")
    end = src.index("// END GENERATED")

    def literal(name, text):
        rows = text.split("\n")
        body = "\n".join('    "%s%s"' % (r, "\\n" if i + 1 < len(rows) else "") for i, r in enumerate(rows))
        return "constexpr const char* %s =\n%s;\n" % (name, body)

    block = literal("kMarkText", mark_text()) + literal("kWordmarkText", wordmark_text())
    with open(path, "w") as f:
        f.write(src[:begin] + block + src[end:])


if __name__ == "__main__":
    import os
    import sys
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    if "--print" in sys.argv:
        print(mark_text())
        print(wordmark_text())
    else:
        write_into(os.path.join(root, "core", "shell", "BrandPath.cpp"))
