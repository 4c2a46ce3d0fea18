// Installed into every page the web browser finishes loading: a long touch on a link, an image
// or a picture background reports it by navigating to "longtap://", which the browser refuses
// and turns into its menu; skylarkAppleIcon() names the page's touch icon for the tab.
var skylarkTouchDown = false;
var skylarkCancelEvent = false;
var skylarkPageX = 0;
var skylarkPageY = 0;

function skylarkFindPos(obj) {
    var left = 0, top = 0;
    if (!obj.offsetParent) return [0, 0];
    do {
        left += obj.offsetLeft;
        top += obj.offsetTop;
    } while ((obj = obj.offsetParent));
    return [left, top];
}

function skylarkInBox(el, x, y) {
    var pos = skylarkFindPos(el);
    return x >= pos[0] && x <= pos[0] + el.offsetWidth && y >= pos[1] && y <= pos[1] + el.offsetHeight;
}

function skylarkBgURLForPt(x, y) {
    var divs = document.getElementsByTagName("div");
    for (var i = 0; i < divs.length; i++) {
        var bg = divs[i].style ? divs[i].style.backgroundImage : undefined;
        if (bg && skylarkInBox(divs[i], x, y)) return "src=" + bg;
    }
}

function skylarkSrcForPt(x, y) {
    var imgs = document.getElementsByTagName("img");
    for (var i = 0; i < imgs.length; i++)
        if (skylarkInBox(imgs[i], x, y)) return "src=" + imgs[i].src;
    return skylarkBgURLForPt(x, y);
}

function skylarkHrefForPt(x, y) {
    var links = document.getElementsByTagName("a");
    for (var i = 0; i < links.length; i++)
        if (skylarkInBox(links[i], x, y)) return "href=" + links[i].href;
    return skylarkSrcForPt(x, y);
}

function skylarkAppleIcon() {
    var links = document.getElementsByTagName("link");
    for (var i = 0; i < links.length; i++)
        if (links[i].rel == "apple-touch-icon") return links[i].href;
}

document.addEventListener("touchstart", function (e) {
    skylarkTouchDown = true;
    skylarkCancelEvent = false;
    skylarkPageX = e.touches[0].pageX;
    skylarkPageY = e.touches[0].pageY;
    setTimeout(function () {
        if (!skylarkTouchDown) return;
        skylarkCancelEvent = true;
        document.location = "longtap://" + skylarkHrefForPt(skylarkPageX, skylarkPageY);
    }, 400);
}, false);

document.addEventListener("touchmove", function (e) {
    if (skylarkCancelEvent) e.preventDefault();
    var t = e.touches[0];
    if (Math.abs(t.pageX - skylarkPageX) > 5 || Math.abs(t.pageY - skylarkPageY) > 5) skylarkTouchDown = false;
}, false);

function skylarkTouchOver(e) {
    if (skylarkCancelEvent) e.preventDefault();
    skylarkTouchDown = false;
}
document.addEventListener("touchend", skylarkTouchOver, false);
document.addEventListener("touchcancel", skylarkTouchOver, false);
