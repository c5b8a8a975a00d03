// The ES module's types: the same bridge as the classic script's window.OrvaneBridge.
/// <reference path="./orvane-bridge.d.ts" />

export type JSONValue = OrvaneBridge.JSONValue;
export type JSONObject = OrvaneBridge.JSONObject;
export type Params = OrvaneBridge.Params;
export type OptionId = OrvaneBridge.OptionId;
export type OptionListener = OrvaneBridge.OptionListener;
export type GiftEvent = OrvaneBridge.GiftEvent;
export type BarrageEvent = OrvaneBridge.BarrageEvent;
export type RoomHandlers = OrvaneBridge.RoomHandlers;
export type Bridge = OrvaneBridge.Bridge;

declare const bridge: OrvaneBridge.Bridge;
export { bridge as OrvaneBridge };
export default bridge;
