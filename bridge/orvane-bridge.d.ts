// The page side of the Orvane host bridge, as the classic script sets it up:
// window.OrvaneBridge and window.notifyMessage. The types live in the
// OrvaneBridge namespace (OrvaneBridge.GiftEvent, ...).

declare namespace OrvaneBridge {
  /** A value that JSON carries. */
  type JSONValue = string | number | boolean | null | JSONValue[] | { [key: string]: JSONValue };

  /** A message's payload: a plain object (never an array, a string or a number). */
  interface JSONObject {
    [key: string]: unknown;
  }

  /** The join address's query: what the host and the service gave the page. */
  interface Params {
    appId?: string;
    roomId?: string;
    userId?: string;
    role?: string;
    language?: string;
    /** The address of the room's event stream, from the reference service. */
    events?: string;
    [name: string]: string | undefined;
  }

  /** The sample games' options; the host may send any other id. */
  type OptionId = 'SET_THEME' | 'SET_LANGUAGE' | 'RESTART' | 'PAUSE' | (string & {});

  /** Hears one option of the host: its id and JSON value, undefined when the host gave none. */
  type OptionListener = (optionId: OptionId, args: JSONValue | undefined) => void;

  /** A gift of the room: the host's own object, with `from` set to the sender's user id. */
  interface GiftEvent {
    from: string;
    gift?: string;
    count?: number;
    /** The whole event, when the host's data was not an object. */
    value?: JSONValue;
    [field: string]: JSONValue | undefined;
  }

  /** A barrage comment of the room: the host's own object, with `from` set to the sender. */
  interface BarrageEvent {
    from: string;
    /** Show it as text, never as markup. */
    text?: string;
    value?: JSONValue;
    [field: string]: JSONValue | undefined;
  }

  /** What roomEvents calls; each is optional. */
  interface RoomHandlers {
    gift?(event: GiftEvent): void;
    barrage?(event: BarrageEvent): void;
    /** The stream is open: events accepted from now on reach the page. */
    open?(): void;
    /** The stream broke; the browser reconnects by itself, and events meanwhile are missed. */
    error?(): void;
  }

  interface Bridge {
    /** The host's script-message channel. */
    readonly channelName: 'orvaneJSBridge_onMessage';
    readonly params: Params;
    /** Whether the page runs inside the host's web view (or the stand-in host). */
    isHosted(): boolean;
    /** Sends {key, jsonObject} to the host; false when it cannot (with a console error), or when the host refuses the message or has too much from the page on its way. */
    post(key: string, jsonObject?: JSONObject): boolean;
    /** Hears every option of the host; answers a function that removes the listener. */
    onOption(listener: OptionListener): () => void;
    /** Hears the room's gifts and comments; false when the page was given no event stream. */
    roomEvents(handlers: RoomHandlers): boolean;
  }
}

declare var OrvaneBridge: OrvaneBridge.Bridge;

/** What the host calls for every option it hands to the page; the bridge defines it. */
declare function notifyMessage(optionId: string, args?: OrvaneBridge.JSONValue): void;
