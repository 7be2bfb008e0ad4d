// A clock and a heartbeat armed in the page now; both stop at the frame
// painted once `selector` matches (or, with `gone`, stops matching). The
// result: the time to that frame and the longest gap between 10 ms timers
// (the page's longest stall), both in ms.
export const arm = (app, selector, gone = false) =>
  app.exec(
    `const [selector, gone] = arguments;
     window.__result = undefined;
     window.__gap = 0;
     let last = performance.now();
     const ticker = setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; }, 10);
     const t0 = performance.now();
     const check = () => {
       if ((document.querySelector(selector) !== null) !== gone) requestAnimationFrame(() => setTimeout(() => {
         clearInterval(ticker);
         window.__result = [performance.now() - t0, window.__gap];
       }, 20));
       else requestAnimationFrame(check);
     };
     requestAnimationFrame(check);`,
    [selector, gone],
  );

export const result = (app) => app.waitFor(() => app.exec(`return window.__result ?? null`), { timeout: 300000, interval: 50 });

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const max = (xs) => Math.max(...xs);
export const line = (what, times, gaps) =>
  `${what}: median ${median(times).toFixed(0)} ms (max ${max(times).toFixed(0)}), longest stall median ${median(gaps).toFixed(0)} ms (max ${max(gaps).toFixed(0)})`;
