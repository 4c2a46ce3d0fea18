// Runs the browser's page scripts against a small stand-in of a page's DOM and timers and checks
// what they report. Usage: node dom-stub-check.js <page scripts file>. Prints one line per failed
// check and exits 1 when any failed.
"use strict";
const fs = require("fs");
const vm = require("vm");

let failures = 0;
function check(name, got, want) {
  if (got !== want) {
    failures++;
    console.log("FAIL " + name + ": got " + JSON.stringify(got) + ", want " + JSON.stringify(want));
  }
}

function el(tag, props) {
  return Object.assign({ tagName: tag, offsetLeft: 0, offsetTop: 0, offsetWidth: 0, offsetHeight: 0,
                         offsetParent: null, style: {} }, props);
}

// A page: the body at (0,0); elements positioned through their offset parents.
function makePage(elements) {
  const body = el("body", { offsetWidth: 1000, offsetHeight: 1000 });
  const listeners = {};
  const timers = [];
  let now = 0;
  const page = {
    navigations: [],
    listeners,
    advance(ms) {
      now += ms;
      for (const t of timers.slice()) {
        if (!t.done && t.at <= now) { t.done = true; t.fn(); }
      }
    },
    fire(type, x, y) {
      const ev = { touches: [{ pageX: x, pageY: y }], prevented: false, preventDefault() { this.prevented = true; } };
      for (const l of listeners[type] || []) {
        if (l.capture) throw new Error("listener added with capture");
        l.fn(ev);
      }
      return ev;
    },
  };
  for (const e of elements) if (!e.offsetParent && e.tagName !== "body") e.offsetParent = body;
  const document = {
    getElementsByTagName(tag) { return elements.filter((e) => e.tagName === tag); },
    addEventListener(type, fn, capture) { (listeners[type] = listeners[type] || []).push({ fn, capture: !!capture }); },
    set location(v) { page.navigations.push(String(v)); },
    get location() { return "http://page.example/"; },
  };
  const context = { document, setTimeout(fn, ms) { timers.push({ fn, at: now + ms, done: false }); } };
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(process.argv[2], "utf8"), context);
  page.ctx = context;
  return page;
}

// a link holding an image, both over a div with a background picture
const link = el("a", { href: "http://a.example/link", offsetLeft: 10, offsetTop: 10, offsetWidth: 100, offsetHeight: 50 });
const img = el("img", { src: "http://a.example/pic.png", offsetLeft: 0, offsetTop: 0, offsetWidth: 100, offsetHeight: 50 });
img.offsetParent = link;  // inside the link: page position (10,10)
const div = el("div", { offsetLeft: 0, offsetTop: 0, offsetWidth: 300, offsetHeight: 300,
                        style: { backgroundImage: "url(http://a.example/bg.png)" } });
const plainDiv = el("div", { offsetLeft: 0, offsetTop: 0, offsetWidth: 300, offsetHeight: 300 });

{
  const p = makePage([plainDiv, div, link, img]);
  check("href beats img", p.ctx.skylarkHrefForPt(20, 20), "href=http://a.example/link");
  check("edges count", p.ctx.skylarkHrefForPt(110, 60), "href=http://a.example/link");
  check("outside the link the div's picture", p.ctx.skylarkHrefForPt(200, 200), "src=url(http://a.example/bg.png)");
  check("nothing outside all", p.ctx.skylarkHrefForPt(500, 500), undefined);
  check("no offset parent is at 0,0", String(p.ctx.skylarkFindPos(el("x", { offsetLeft: 40 }))), "0,0");
}
{
  const lone = el("img", { src: "http://a.example/lone.png", offsetLeft: 10, offsetTop: 10, offsetWidth: 20, offsetHeight: 20 });
  const p = makePage([div, lone]);
  check("img beats a div background", p.ctx.skylarkHrefForPt(20, 20), "src=http://a.example/lone.png");
}
{
  const p = makePage([
    el("link", { rel: "apple-touch-icon-precomposed", href: "http://a.example/pre.png" }),
    el("link", { rel: "Apple-Touch-Icon", href: "http://a.example/upper.png" }),
    el("link", { rel: "apple-touch-icon", href: "http://a.example/icon.png" }),
  ]);
  check("touch icon: the exact rel only", p.ctx.skylarkAppleIcon(), "http://a.example/icon.png");
  check("no touch icon", makePage([]).ctx.skylarkAppleIcon(), undefined);
}
{
  // the 400 ms timer
  const p = makePage([plainDiv, link]);
  p.fire("touchstart", 20, 20);
  p.advance(399);
  check("nothing before 400 ms", p.navigations.length, 0);
  const early = p.fire("touchmove", 20, 20);
  check("default kept before firing", early.prevented, false);
  p.advance(1);
  check("reported at 400 ms", p.navigations[0], "longtap://href=http://a.example/link");
  const move = p.fire("touchmove", 20, 20);
  check("a move after firing is prevented", move.prevented, true);
  const end = p.fire("touchend", 20, 20);
  check("the ending touch does not click", end.prevented, true);
  // the next touch starts clean
  p.fire("touchstart", 20, 20);
  const end2 = p.fire("touchend", 20, 20);
  check("a short touch keeps its click", end2.prevented, false);
  p.advance(500);
  check("an ended touch never reports", p.navigations.length, 1);
}
{
  // the 5 px slop
  const within = makePage([link]);
  within.fire("touchstart", 20, 20);
  within.fire("touchmove", 25, 15);
  within.advance(400);
  check("5 px is still a hold", within.navigations.length, 1);
  const beyond = makePage([link]);
  beyond.fire("touchstart", 20, 20);
  beyond.fire("touchmove", 20, 26);
  beyond.advance(400);
  check("6 px is a move", beyond.navigations.length, 0);
  const cancel = makePage([link]);
  cancel.fire("touchstart", 20, 20);
  cancel.fire("touchcancel", 20, 20);
  cancel.advance(400);
  check("a cancelled touch never reports", cancel.navigations.length, 0);
}
{
  const p = makePage([]);
  p.fire("touchstart", 5, 5);
  p.advance(400);
  check("nothing under the touch", p.navigations[0], "longtap://undefined");
}

if (failures) process.exit(1);
console.log("page scripts: all checks passed");
