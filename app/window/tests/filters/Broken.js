// A filter whose effect no plug-in serves: every run fails.
NX.filtername = "Zz - Broken";
NX.provider = "Nuvex Labs";
NX.about = "Fails on purpose.";
NX.genres = ["Filter"];
NX.effectsused = ["nosucheffect"];

function setupFilter() {
    NX.addUIGroup("Broken", "Nothing works");
    NX.addParameter("Broken", "Amount", "slider", "Unused");
    NX.setParameter("Broken", "Amount", 0, 1, 0.5, "%3.2f");
}

function doFilter() {
    NX.prepareEffect("nosucheffect");
    NX.applyFinalEffect();
}
