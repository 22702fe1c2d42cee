// The part of plotly.js that the dashboard calls.
declare module 'plotly.js-gl2d-dist-min' {
  const Plotly: {
    react(root: HTMLElement, data: unknown, layout?: unknown, config?: unknown): Promise<HTMLElement>;
    purge(root: HTMLElement): void;
  };
  export default Plotly;
}
