// The bridge as an ES module: it runs the classic script (orvane-bridge.js), the one source
// of the bridge, and hands on the window.OrvaneBridge that the script sets up.
import './orvane-bridge.js';

// The script sets up the page's window, as every page script sees it.
const OrvaneBridge = window.OrvaneBridge;

export { OrvaneBridge };
export default OrvaneBridge;
